#pragma once
// Where rendered samples go: a sound file that appears only once it is complete, or standard output.

#include <sndfile.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "signal/StreamRender.h"
#include "soundfile/CompleteOnlyFile.h"
#include "soundfile/OutputFormat.h"

namespace tonkarel::soundfile {

// libsndfile writing `format` for a stream of `frames` frames on an open descriptor (which stays
// the caller's); or, when libsndfile refuses, no file and its reason.
struct TOpenedSoundFile {
    SNDFILE* File = nullptr;
    std::string Problem;
};
TOpenedSoundFile OpenSoundFile(int descriptor, const TOutputFormat& format, int sampleRate, std::uint64_t frames);

// A sound file written as a complete-only file (see CompleteOnlyFile.h). Failures throw TOutputError
// naming the target.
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
    TCompleteOnlyFile file_;
    SNDFILE* sound_ = nullptr;
    std::vector<short> converted_;
};

// Raw bytes on standard output: the 8-bit samples, or IQ samples. Failures throw TOutputError.
class TStandardOutput final : public signal::TSampleSink {
public:
    void Write(std::span<const signal::Sample> samples) override;
    void Finish();
};

}  // namespace tonkarel::soundfile
