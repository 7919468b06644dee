// A WAV header read as it arrives on a stream: where the samples begin and how they are stored, with
// other chunks before them; more bytes asked for while the header is incomplete; a compressed WAV
// left to be read whole; a damaged one named.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "soundin/WaveHeader.h"

namespace tonkarel::soundin {
namespace {

void Put32(std::vector<unsigned char>& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<unsigned char>(value >> shift));
}
void Put16(std::vector<unsigned char>& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<unsigned char>(value));
    bytes.push_back(static_cast<unsigned char>(value >> 8));
}
void PutId(std::vector<unsigned char>& bytes, const char* id) { bytes.insert(bytes.end(), id, id + 4); }

// A header as a recorder writes it to a pipe: the lengths unknown (all ones), an odd-length chunk of
// notes before the format, padded.
std::vector<unsigned char> Header(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    std::vector<unsigned char> bytes;
    PutId(bytes, "RIFF");
    Put32(bytes, 0xFFFFFFFF);
    PutId(bytes, "WAVE");
    PutId(bytes, "LIST");
    Put32(bytes, 5);
    bytes.insert(bytes.end(), {'n', 'o', 't', 'e', 's', 0});
    PutId(bytes, "fmt ");
    Put32(bytes, 16);
    Put16(bytes, tag);
    Put16(bytes, channels);
    Put32(bytes, rate);
    Put32(bytes, rate * channels * bits / 8);
    Put16(bytes, static_cast<std::uint16_t>(channels * bits / 8));
    Put16(bytes, bits);
    PutId(bytes, "data");
    Put32(bytes, 0xFFFFFFFF);
    return bytes;
}

TEST(WaveHeader, TheSamplesBeginAfterTheHeaderWithTheirFormat) {
    struct TCase {
        std::uint16_t Tag, Channels;
        std::uint32_t Rate;
        std::uint16_t Bits;
        TSampleFormat Format;
    };
    for (const TCase& test : {TCase{1, 1, 8000, 16, TSampleFormat::S16}, TCase{1, 2, 48000, 8, TSampleFormat::U8},
                              TCase{3, 1, 22025, 32, TSampleFormat::F32}, TCase{1, 1, 44100, 24, TSampleFormat::S24}}) {
        std::vector<unsigned char> bytes = Header(test.Tag, test.Channels, test.Rate, test.Bits);
        const std::size_t dataOffset = bytes.size();
        bytes.insert(bytes.end(), 100, 0);
        const TWaveHeader header = ReadWaveHeader(bytes);
        ASSERT_EQ(header.State, TWaveHeader::TState::Samples) << test.Bits;
        EXPECT_EQ(header.DataOffset, dataOffset);
        EXPECT_EQ(header.Layout.Format, test.Format);
        EXPECT_EQ(header.Layout.Channels, test.Channels);
        EXPECT_EQ(header.Layout.Rate, test.Rate);
    }
}

TEST(WaveHeader, AnIncompleteHeaderAsksForMore) {
    const std::vector<unsigned char> bytes = Header(1, 1, 8000, 16);
    for (std::size_t cut = 0; cut + 1 < bytes.size(); ++cut)
        EXPECT_EQ(ReadWaveHeader({bytes.data(), cut}).State, TWaveHeader::TState::NeedMore) << cut;
}

TEST(WaveHeader, CompressedOrOddFormatsAreLeftToBeReadWholeAndDamageIsNamed) {
    EXPECT_EQ(ReadWaveHeader(Header(6, 1, 8000, 8)).State, TWaveHeader::TState::NotStreamed);  // A-law
    EXPECT_EQ(ReadWaveHeader(Header(1, 1, 8000, 12)).State, TWaveHeader::TState::NotStreamed);

    std::vector<unsigned char> samplesFirst;
    PutId(samplesFirst, "RIFF");
    Put32(samplesFirst, 100);
    PutId(samplesFirst, "WAVE");
    PutId(samplesFirst, "data");
    Put32(samplesFirst, 100);
    const TWaveHeader header = ReadWaveHeader(samplesFirst);
    EXPECT_EQ(header.State, TWaveHeader::TState::Broken);
    EXPECT_NE(header.Problem, "");
    EXPECT_FALSE(BeginsAsWave({samplesFirst.data(), 11}));
}

}  // namespace
}  // namespace tonkarel::soundin
