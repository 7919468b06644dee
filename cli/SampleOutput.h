#pragma once
// Where rendered samples go: a sound file that appears only once it is complete, or standard output.

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/OutputFormat.h"
#include "signal/StreamRender.h"

namespace tonkarel::cli {

// libsndfile writing `format` for a stream of `frames` frames on an open descriptor (which stays
// the caller's); or, when libsndfile refuses, no file and its reason.
struct TOpenedSoundFile {
    SNDFILE* File = nullptr;
    std::string Problem;
};
TOpenedSoundFile OpenSoundFile(int descriptor, const TOutputFormat& format, int sampleRate, std::uint64_t frames);

// Writes into a hidden temporary file beside the target and renames it over the target on Commit, so
// a failed or interrupted render never leaves a file that looks complete. Without Commit the temporary
// file is removed. Failures throw TCommandError naming the target.
class TSoundFileOutput final : public signal::TSampleSink {
public:
    // `frames`: how long the stream will be, which picks the file's layout.
    TSoundFileOutput(std::string target, const TOutputFormat& format, int sampleRate, std::uint64_t frames);
    ~TSoundFileOutput() override;
    TSoundFileOutput(const TSoundFileOutput&) = delete;
    TSoundFileOutput& operator=(const TSoundFileOutput&) = delete;

    void Write(std::span<const signal::Sample> samples) override;
    void Commit();

private:
    [[noreturn]] void Fail(const std::string& reason) const;
    void Discard() noexcept;

    std::string Target;
    std::string TemporaryPath;
    int Descriptor = -1;
    SNDFILE* File = nullptr;
    std::vector<short> Converted;
};

// Raw unsigned 8-bit samples on standard output.
class TStandardOutput final : public signal::TSampleSink {
public:
    void Write(std::span<const signal::Sample> samples) override;
    void Finish();
};

}  // namespace tonkarel::cli
