/*
 * Sends 8-bit samples either into a sound file or to standard output. For a file, the constructor
 * makes a temporary file in the target's directory and gives its descriptor to libsndfile, Write
 * adds samples, and Commit closes the file and renames it into place. Discard, which the
 * destructor runs, clears away what was not committed. Descriptor and File hold the progress
 * between these steps: -1 and null mean that nothing is left to clean up.
 */
#include "cli/SampleOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/CliError.h"
#include "signal/CallNumber.h"

namespace tonkarel::cli {
namespace {

std::string TemporaryPattern(const std::string& target) {
    const std::filesystem::path path(target);
    // A bare file name has no parent, so "out.wav" gives "./.out.wav.part-XXXXXX". Staying in the
    // target's directory keeps the later rename within one file system.
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
    return (directory / ("." + path.filename().string() + ".part-XXXXXX")).string();
}

// The mode a newly created file would get, rather than the private one a temporary file starts with.
mode_t NewFileMode() {
    // The mask can only be read by setting it, so it is set and put back at once. A mask of 022
    // gives mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

TOpenedSoundFile OpenSoundFile(int descriptor, const TOutputFormat& format, int sampleRate, std::uint64_t frames) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SndfileFormatFor(format, frames);
    SNDFILE* file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) return {nullptr, sf_strerror(nullptr)};
    return {file, {}};
}

TSoundFileOutput::TSoundFileOutput(std::string target, const TOutputFormat& format, int sampleRate,
                                   std::uint64_t frames)
    : Target(std::move(target)), TemporaryPath(TemporaryPattern(Target)) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SndfileFormatFor(format, frames);
    if (!sf_format_check(&info))
        Fail("libsndfile cannot write 8-bit mono " + std::string(format.Extension) + " at " +
             std::to_string(sampleRate) + " frames per second");

    // mkstemp replaces the X's in place, so from here on TemporaryPath names the real file.
    Descriptor = ::mkstemp(TemporaryPath.data());
    if (Descriptor < 0) Fail(std::strerror(errno));
    if (::fchmod(Descriptor, NewFileMode()) != 0) {
        // Kept first, because the calls inside Discard can change errno.
        const int error = errno;
        Discard();
        Fail(std::strerror(error));
    }
    TOpenedSoundFile opened = OpenSoundFile(Descriptor, format, sampleRate, frames);
    if (opened.File == nullptr) {
        Discard();
        Fail(opened.Problem);
    }
    File = opened.File;
}

TSoundFileOutput::~TSoundFileOutput() { Discard(); }

void TSoundFileOutput::Fail(const std::string& reason) const {
    throw TCommandError("cannot write " + signal::QuotedEntry(Target) + ": " + reason);
}

void TSoundFileOutput::Discard() noexcept {
    // The sound file goes before the descriptor, since closing it may still write through that
    // descriptor.
    if (File != nullptr) sf_close(File);
    File = nullptr;
    if (Descriptor >= 0) {
        ::close(Descriptor);
        ::unlink(TemporaryPath.c_str());
    }
    Descriptor = -1;
}

void TSoundFileOutput::Write(std::span<const signal::Sample> samples) {
    // libsndfile takes 16-bit samples and narrows them exactly to the file's 8-bit encoding.
    Converted.resize(samples.size());
    // ZeroLine itself becomes 0, one level above it 256 and one below it -256.
    for (std::size_t i = 0; i < samples.size(); ++i)
        Converted[i] = static_cast<short>((samples[i] - signal::ZeroLine) * 256);
    const auto count = static_cast<sf_count_t>(Converted.size());
    if (sf_write_short(File, Converted.data(), count) != count) Fail(sf_strerror(File));
}

void TSoundFileOutput::Commit() {
    const int closed = sf_close(File);
    // The handle is gone even when closing reports an error; clearing it first keeps the
    // destructor from closing it again.
    File = nullptr;
    if (closed != 0) Fail(sf_error_number(closed));
    if (::fsync(Descriptor) != 0 || ::close(Descriptor) != 0) {
        const int error = errno;
        Descriptor = -1;
        ::unlink(TemporaryPath.c_str());
        Fail(std::strerror(error));
    }
    Descriptor = -1;
    // The last step, once the contents are complete: the target's old file stays in place until
    // this succeeds.
    if (::rename(TemporaryPath.c_str(), Target.c_str()) != 0) {
        const int error = errno;
        ::unlink(TemporaryPath.c_str());
        Fail(std::strerror(error));
    }
}

void TStandardOutput::Write(std::span<const signal::Sample> samples) {
    if (std::fwrite(samples.data(), 1, samples.size(), stdout) != samples.size())
        throw TCommandError(std::string("cannot write to standard output: ") + std::strerror(errno));
}

void TStandardOutput::Finish() {
    // fwrite may only have filled the buffer, so a write error can first show here.
    if (std::fflush(stdout) != 0)
        throw TCommandError(std::string("cannot write to standard output: ") + std::strerror(errno));
}

}  // namespace tonkarel::cli
