// The formats render writes: a WAV file too big for a WAV header becomes RF64, a small one stays
// plain WAV, and the limits of the other formats are known before anything is written. Big files
// are sparse: the stream is written at its start and its end, with a hole between.

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "soundfile/OutputFormat.h"
#include "soundfile/SampleOutput.h"

namespace tonkarel::soundfile::test {
using cli::test::TScratchDirectory;
namespace {

std::string Head(const std::filesystem::path& path) {
    std::array<char, 4> head{};
    std::ifstream(path, std::ios::binary).read(head.data(), head.size());
    return std::string(head.data(), head.size());
}

// Writes `frames` frames of silence through the format's own opening, all but the first and last
// few skipped, and returns the frames and the format a reader then finds.
SF_INFO WriteSparse(const std::filesystem::path& path, const TOutputFormat& format, sf_count_t frames) {
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(descriptor, 0);
    const TOpenedSoundFile opened = OpenSoundFile(descriptor, format, 22025, static_cast<std::uint64_t>(frames));
    EXPECT_NE(opened.File, nullptr) << opened.Problem;
    if (opened.File == nullptr) return {};
    std::vector<short> few(16, 0);
    const auto count = static_cast<sf_count_t>(few.size());
    EXPECT_EQ(sf_write_short(opened.File, few.data(), count), count);
    if (frames > 2 * count) {
        EXPECT_EQ(sf_seek(opened.File, frames - count, SEEK_SET | SFM_WRITE), frames - count);
        EXPECT_EQ(sf_write_short(opened.File, few.data(), count), count);
    }
    EXPECT_EQ(sf_close(opened.File), 0);
    ::close(descriptor);

    SF_INFO info{};
    SNDFILE* read = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(read, nullptr) << sf_strerror(nullptr);
    if (read != nullptr) sf_close(read);
    return info;
}

TEST(SoundFileOutput, WavBecomesRf64OnlyWhenTheDataWouldNotFitAWavHeader) {
    const TOutputFormat wav = *FormatForPath("calls.wav");
    struct TRow {
        sf_count_t Frames;
        const char* Head;
        int Format;  // as a reader finds it
    };
    constexpr int Wav = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    constexpr int Rf64 = SF_FORMAT_RF64 | SF_FORMAT_PCM_U8;
    // One byte per frame; a WAV header's sizes stop at 4 GiB. 66 h 47 min at 22025 frames per second
    // is what a wrapped header showed as 12 h 37 min.
    for (const TRow row : {TRow{17652, "RIFF", Wav}, TRow{sf_count_t{1} << 31, "RIFF", Wav},
                           TRow{(sf_count_t{1} << 32) + 1000, "RF64", Rf64},
                           TRow{sf_count_t{22025} * (66 * 3600 + 47 * 60), "RF64", Rf64}}) {
        SCOPED_TRACE(row.Frames);
        TScratchDirectory directory;
        const auto path = directory.Path() / "calls.wav";
        const SF_INFO found = WriteSparse(path, wav, row.Frames);
        EXPECT_EQ(found.frames, row.Frames) << "a reader finds another length";
        EXPECT_EQ(found.format, row.Format);
        EXPECT_EQ(Head(path), row.Head);
    }
}

TEST(SoundFileOutput, FormatLimitsAreKnownBeforeWriting) {
    struct TRow {
        const char* Path;
        std::uint64_t Frames;
        bool Fits;
    };
    const std::uint64_t flacMost = (std::uint64_t{1} << 36) - 1;
    for (const TRow row : {TRow{"a.flac", flacMost, true}, TRow{"a.flac", flacMost + 1, false},
                           TRow{"a.wav", std::uint64_t{1} << 40, true}, TRow{"a.raw", std::uint64_t{1} << 46, true}}) {
        SCOPED_TRACE(std::string(row.Path) + " " + std::to_string(row.Frames));
        const auto problem = FormatLimitProblem(*FormatForPath(row.Path), row.Frames);
        EXPECT_EQ(!problem.has_value(), row.Fits);
        if (problem) {
            EXPECT_NE(problem->find(std::to_string(flacMost)), std::string::npos) << *problem;
        }
    }
}

}  // namespace
}  // namespace tonkarel::soundfile::test
