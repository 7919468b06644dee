/*
 * Writes to a temporary file through a raw descriptor and gives it the target's name in Commit. A
 * descriptor_ of 0 or more means the temporary file is still to be closed and removed; Discard and
 * Commit set it to -1, so the destructor then does nothing.
 */
#include "soundfile/CompleteOnlyFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "signal/CallNumber.h"
#include "soundfile/OutputError.h"

namespace tonkarel::soundfile {
namespace {

std::string TemporaryPattern(const std::string& target) {
    const std::filesystem::path path(target);
    // The temporary file shares the target's directory because rename cannot cross file systems. A
    // bare "a.wav" becomes "./.a.wav.part-XXXXXX".
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
    return (directory / ("." + path.filename().string() + ".part-XXXXXX")).string();
}

// The mode a newly created file would get, rather than the private one a temporary file starts with.
mode_t NewFileMode() {
    // The mask can only be read by setting it, so it is put back at once; a mask of 022 gives mode
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace

TCompleteOnlyFile::TCompleteOnlyFile(std::string target)
    : target_(std::move(target)), temporaryPath_(TemporaryPattern(target_)) {
    // mkstemp replaces the XXXXXX in place, so temporaryPath_ then holds the real name.
    descriptor_ = ::mkstemp(temporaryPath_.data());
    if (descriptor_ < 0) Fail(std::strerror(errno));
    if (::fchmod(descriptor_, NewFileMode()) != 0) {
        const int error = errno;
        // The destructor does not run when a constructor throws, so the file is removed here, with
        // errno saved first because close and unlink may change it.
        Discard();
        Fail(std::strerror(error));
    }
}

TCompleteOnlyFile::~TCompleteOnlyFile() { Discard(); }

void TCompleteOnlyFile::Fail(const std::string& reason) const {
    throw TOutputError("cannot write " + signal::QuotedEntry(target_) + ": " + reason);
}

void TCompleteOnlyFile::Discard() noexcept {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        ::unlink(temporaryPath_.c_str());
    }
    descriptor_ = -1;
}

void TCompleteOnlyFile::WriteAll(std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) Fail(written < 0 ? std::strerror(errno) : "nothing could be written");
        // write may take only part of the bytes; the loop goes on with the rest.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void TCompleteOnlyFile::Commit() {
    if (::fsync(descriptor_) != 0 || ::close(descriptor_) != 0) {
        const int error = errno;
        descriptor_ = -1;
        ::unlink(temporaryPath_.c_str());
        Fail(std::strerror(error));
    }
    descriptor_ = -1;
    if (::rename(temporaryPath_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporaryPath_.c_str());
        Fail(std::strerror(error));
    }
}

}  // namespace tonkarel::soundfile
