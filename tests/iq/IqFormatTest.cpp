/*
 * Pins down how IQ samples become bytes and come back. EncodeIq is held against bytes written out
 * by hand, then against its own full scale for input that is too large, and DecodeIq must return
 * what EncodeIq wrote to within one step of the format. The last test covers the lookups from
 * names to formats. The format lists are written out in each test, so a new format has to be added
 * to them by hand.
 */
#include "iq/IqFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tonkarel::iq {
namespace {

struct TFormatRow {
    TIqFormat Format;
    std::vector<std::uint8_t> FullScale;  // (1, -1)
    std::vector<std::uint8_t> Zero;       // (0, 0)
};

TEST(IqFormat, FullScaleAndZeroAsTheToolsWriteThem) {
    // Full scale is symmetric in the signed formats: -1 is 0x81 (-127) in cs8 and 0x8001 (-32767)
    // in cs16, whose low byte comes first. The unsigned cu8 has its zero at 128.
    const std::vector<TFormatRow> rows{
        {TIqFormat::Cu8, {255, 0}, {128, 128}},
        {TIqFormat::Cs8, {127, 0x81}, {0, 0}},
        {TIqFormat::Cs16, {0xFF, 0x7F, 0x01, 0x80}, {0, 0, 0, 0}},
    };
    for (const TFormatRow& row : rows) {
        std::vector<std::uint8_t> bytes;
        const std::vector<TIqSample> samples{{1.0F, -1.0F}, {0.0F, 0.0F}};
        EncodeIq(row.Format, samples, bytes);
        ASSERT_EQ(bytes.size(), 2 * InfoFor(row.Format).BytesPerSample) << InfoFor(row.Format).Name;
        const std::size_t half = bytes.size() / 2;
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + half), row.FullScale)
            << InfoFor(row.Format).Name;
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + half, bytes.end()), row.Zero) << InfoFor(row.Format).Name;
    }
}

TEST(IqFormat, IntegerFormatsClipBeyondFullScale) {
    // Cf32 is not among them, having no integer range to clip to. A value that wrapped round
    // instead of clipping would differ from full scale.
    for (TIqFormat format : {TIqFormat::Cu8, TIqFormat::Cs8, TIqFormat::Cs16}) {
        std::vector<std::uint8_t> over, full;
        EncodeIq(format, std::vector<TIqSample>{{3.0F, -3.0F}}, over);
        EncodeIq(format, std::vector<TIqSample>{{1.0F, -1.0F}}, full);
        EXPECT_EQ(over, full) << InfoFor(format).Name;
    }
}

TEST(IqFormat, EveryFormatReadsBackWithinItsStep) {
    const std::vector<TIqSample> samples{{0.5F, -0.25F}, {-0.999F, 0.75F}, {0.1F, 0.0F}, {-1.0F, 1.0F}};
    for (TIqFormat format : {TIqFormat::Cu8, TIqFormat::Cs8, TIqFormat::Cs16, TIqFormat::Cf32}) {
        std::vector<std::uint8_t> bytes;
        EncodeIq(format, samples, bytes);
        bytes.push_back(7);  // a partial sample at the end is left for the next read
        std::vector<TIqSample> back;
        // The return value is the number of bytes used up: for cs16, four samples are 16 bytes, so
        // 16 of the 17 are taken.
        EXPECT_EQ(DecodeIq(format, bytes, back), bytes.size() - 1) << InfoFor(format).Name;
        ASSERT_EQ(back.size(), samples.size());
        // Cf32 has a tolerance of zero, so its values must come back exactly.
        const float step = format == TIqFormat::Cs16 ? 1.0F / 32767 : format == TIqFormat::Cf32 ? 0.0F : 1.0F / 127;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            EXPECT_NEAR(back[i].real(), samples[i].real(), step) << InfoFor(format).Name << " " << i;
            EXPECT_NEAR(back[i].imag(), samples[i].imag(), step) << InfoFor(format).Name << " " << i;
        }
    }
}

TEST(IqFormat, NamesAsTheToolsAndSigmfGiveThem) {
    for (TIqFormat format : {TIqFormat::Cu8, TIqFormat::Cs8, TIqFormat::Cs16, TIqFormat::Cf32}) {
        EXPECT_EQ(IqFormatForName(InfoFor(format).Name), format);
        EXPECT_EQ(IqFormatForSigmfType(InfoFor(format).SigmfType), format);
    }
    EXPECT_EQ(IqFormatForSigmfType("ci16_le"), TIqFormat::Cs16);
    // Unknown names give an empty result, and the lookup is case-sensitive.
    EXPECT_FALSE(IqFormatForName("cs32"));
    EXPECT_FALSE(IqFormatForName("CU8"));
    EXPECT_FALSE(IqFormatForSigmfType("ci16_be"));  // the other byte order is not read
    EXPECT_EQ(KnownIqFormats(), "cu8, cs8, cs16 or cf32");
}

}  // namespace
}  // namespace tonkarel::iq
