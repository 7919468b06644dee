/*
 * Sends rendered samples to a sound file through libsndfile, or to standard output as raw bytes.
 * For a file, the format is checked before the temporary file is made, libsndfile is opened on
 * that file's descriptor, and Write passes it each piece as 16-bit samples. Commit then closes
 * libsndfile and commits the file; on standard output Finish flushes what Write buffered. Commit
 * or Finish has to come after the last Write.
 */
#include "soundfile/SampleOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "signal/CallNumber.h"
#include "soundfile/OutputError.h"

namespace tonkarel::soundfile {
namespace {

// Checked before the temporary file is made, so a format libsndfile refuses leaves nothing behind.
const std::string& CheckedTarget(const std::string& target, const TOutputFormat& format, int sampleRate,
                                 std::uint64_t frames) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SndfileFormatFor(format, frames);
    if (!sf_format_check(&info))
        throw TOutputError("cannot write " + signal::QuotedEntry(target) + ": libsndfile cannot write 8-bit mono " +
                           std::string(format.Extension) + " at " + std::to_string(sampleRate) + " frames per second");
    return target;
}

}  // namespace

TOpenedSoundFile OpenSoundFile(int descriptor, const TOutputFormat& format, int sampleRate, std::uint64_t frames) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SndfileFormatFor(format, frames);
    // SF_FALSE makes sf_close leave the descriptor open, so the file's owner can still use it
    // afterwards.
    SNDFILE* file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) return {nullptr, sf_strerror(nullptr)};
    return {file, {}};
}

TSoundFileOutput::TSoundFileOutput(std::string target, const TOutputFormat& format, int sampleRate,
                                   std::uint64_t frames)
    : file_(CheckedTarget(target, format, sampleRate, frames)) {
    TOpenedSoundFile opened = OpenSoundFile(file_.Descriptor(), format, sampleRate, frames);
    if (opened.File == nullptr) file_.Fail(opened.Problem);
    sound_ = opened.File;
}

TSoundFileOutput::~TSoundFileOutput() {
    if (sound_ != nullptr) sf_close(sound_);
}

void TSoundFileOutput::Write(std::span<const signal::Sample> samples) {
    // libsndfile takes 16-bit samples and narrows them exactly to the file's 8-bit encoding.
    converted_.resize(samples.size());
    // One step from ZeroLine becomes 256, one step of the upper byte, so the lower byte is always
    // zero and narrowing loses nothing.
    for (std::size_t i = 0; i < samples.size(); ++i)
        converted_[i] = static_cast<short>((samples[i] - signal::ZeroLine) * 256);
    const auto count = static_cast<sf_count_t>(converted_.size());
    if (sf_write_short(sound_, converted_.data(), count) != count) file_.Fail(sf_strerror(sound_));
}

void TSoundFileOutput::Commit() {
    // sf_close writes out what libsndfile still holds and brings the header up to date, so it has
    // to come before file_.Commit.
    const int closed = sf_close(sound_);
    // Cleared before the result is looked at: when Fail throws, the destructor must not close the
    // same handle again.
    sound_ = nullptr;
    if (closed != 0) file_.Fail(sf_error_number(closed));
    file_.Commit();
}

void TStandardOutput::Write(std::span<const signal::Sample> samples) {
    if (std::fwrite(samples.data(), 1, samples.size(), stdout) != samples.size())
        throw TOutputError(std::string("cannot write to standard output: ") + std::strerror(errno));
}

void TStandardOutput::Finish() {
    // stdout is buffered, so a full disk or a closed pipe may show only here, after each fwrite
    // has succeeded.
    if (std::fflush(stdout) != 0)
        throw TOutputError(std::string("cannot write to standard output: ") + std::strerror(errno));
}

}  // namespace tonkarel::soundfile
