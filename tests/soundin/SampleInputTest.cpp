// Raw samples in each format, read through a pipe as decode reads standard input, with the stream
// cut inside a frame; and the one-line texts for a file that cannot be opened.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "soundin/InputOpening.h"
#include "soundin/RawInput.h"

namespace tonkarel::soundin {
namespace {

// Writes the bytes to a pipe (small enough for its buffer) and closes the writing end; returns the
// reading end.
int PipeHolding(const std::vector<unsigned char>& bytes) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(ends[1]);
    return ends[0];
}

std::vector<float> ReadAll(TSampleInput& input) {
    std::vector<float> samples;
    for (;;) {
        const TInputBlock block = input.Read();
        EXPECT_EQ(block.Failure, "");
        if (block.Samples.empty()) break;
        samples.insert(samples.end(), block.Samples.begin(), block.Samples.end());
    }
    return samples;
}

std::vector<unsigned char> FloatBytes(std::initializer_list<float> values) {
    std::vector<unsigned char> bytes;
    for (const float value : values) {
        unsigned char b[4];
        std::memcpy(b, &value, 4);  // the machines this runs on are little-endian, as the format
        bytes.insert(bytes.end(), b, b + 4);
    }
    return bytes;
}

struct TFormatCase {
    const char* Name;
    TSampleFormat Format;
    std::size_t Channels;
    std::vector<unsigned char> Bytes;
    std::vector<float> Expected;
};

TEST(RawInput, EachFormatGivesTheFirstChannelFullScaleAtOne) {
    const std::vector<TFormatCase> cases{
        {"u8", TSampleFormat::U8, 1, {0x80, 0xFF, 0x00, 0xC0}, {0.0F, 127.0F / 128, -1.0F, 0.5F}},
        {"s16",
         TSampleFormat::S16,
         1,
         {0x00, 0x00, 0xFF, 0x7F, 0x00, 0x80, 0x00, 0xC0},
         {0.0F, 32767.0F / 32768, -1.0F, -0.5F}},
        {"s16 stereo", TSampleFormat::S16, 2, {0x00, 0x40, 0x34, 0x12, 0x00, 0xC0, 0x34, 0x12}, {0.5F, -0.5F}},
        {"s24", TSampleFormat::S24, 1, {0x00, 0x00, 0x40, 0x00, 0x00, 0x80}, {0.5F, -1.0F}},
        {"s32", TSampleFormat::S32, 1, {0x00, 0x00, 0x00, 0xC0}, {-0.5F}},
        {"f32", TSampleFormat::F32, 1, FloatBytes({0.25F, -0.75F, 1.0F}), {0.25F, -0.75F, 1.0F}},
    };
    for (const TFormatCase& test : cases) {
        TRawInput input("test", PipeHolding(test.Bytes), true, {test.Format, test.Channels, 8000});
        EXPECT_EQ(ReadAll(input), test.Expected) << test.Name;
    }
}

TEST(RawInput, BytesReadAheadComeFirstAndAFrameSplitAcrossThemIsWhole) {
    // One s16 sample's low byte was read ahead (a look at the stream's start), its high byte comes
    // from the pipe; a last odd byte, half a sample, is dropped.
    TRawInput input("test", PipeHolding({0x40, 0x00, 0xC0, 0x77}), true, {TSampleFormat::S16, 1, 8000}, {0x00});
    EXPECT_EQ(ReadAll(input), (std::vector<float>{0.5F, -0.5F}));
}

TEST(RawFormat, OnlyTheNamedRawFormatsAreKnown) {
    EXPECT_EQ(RawFormatNamed("u8"), TSampleFormat::U8);
    EXPECT_EQ(RawFormatNamed("s16"), TSampleFormat::S16);
    EXPECT_EQ(RawFormatNamed("f32"), TSampleFormat::F32);
    for (const char* name : {"", "U8", "s24", "s16le", "float"}) EXPECT_FALSE(RawFormatNamed(name)) << name;
}

TEST(InputOpening, AFileThatCannotBeOpenedIsOneLineNamingIt) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("soundin-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::vector<std::pair<std::string, std::string>> cases{
        {"nosuch.wav", "cannot read 'nosuch.wav': no such file"},
        {(folder / "missing" / "calls.raw").string(),
         "cannot read '" + (folder / "missing" / "calls.raw").string() + "': no such file"},
        {folder.string(), "cannot read '" + folder.string() + "': it is a folder, not a file"},
    };
    for (const auto& [path, text] : cases) {
        const TInputOpening opening = OpenSampleInput({path, {TSampleFormat::U8, 1, 8000}});
        EXPECT_EQ(opening.Input, nullptr) << path;
        EXPECT_EQ(opening.Problem, text);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tonkarel::soundin
