/*
 * Fills a fixed-size buffer on each read and hands back a view into the object's own memory, so a
 * block is good only until the next read on the same object. The sound file side decodes through
 * libsndfile and keeps one channel; the raw side scales bytes from a descriptor. A caller reads
 * until a block comes back empty.
 */
#include "cli/SampleInput.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/CliError.h"
#include "signal/CallNumber.h"

namespace tonkarel::cli {
namespace {

constexpr std::size_t BlockFrames = 4096;

}  // namespace

TSoundFileInput::TSoundFileInput(std::string path) : Path(std::move(path)) {
    File = sf_open(Path.c_str(), SFM_READ, &Info);
    if (File == nullptr) throw TCommandError("cannot read " + signal::QuotedEntry(Path) + ": " + sf_strerror(nullptr));
    if (Info.channels < 1) {
        // Closed by hand, because a destructor does not run when its constructor throws.
        sf_close(File);
        throw TCommandError("cannot read " + signal::QuotedEntry(Path) + ": it holds no channel");
    }
    Frames.resize(BlockFrames * static_cast<std::size_t>(Info.channels));
    if (Info.channels > 1) FirstChannel.resize(BlockFrames);
}

TSoundFileInput::~TSoundFileInput() { sf_close(File); }

std::span<const float> TSoundFileInput::Read() {
    const sf_count_t frames = sf_readf_float(File, Frames.data(), static_cast<sf_count_t>(BlockFrames));
    if (frames <= 0) {
        // No frames means either the end or a failure; only the file's error state tells them
        // apart.
        if (sf_error(File) != SF_ERR_NO_ERROR)
            throw TCommandError("cannot read " + signal::QuotedEntry(Path) + ": " + sf_strerror(File));
        return {};
    }
    const auto channels = static_cast<std::size_t>(Info.channels);
    if (channels == 1) return {Frames.data(), static_cast<std::size_t>(frames)};
    // Frames are interleaved: with two channels, the first sample of frame 3 is at index 6.
    for (std::size_t frame = 0; frame < static_cast<std::size_t>(frames); ++frame)
        FirstChannel[frame] = Frames[frame * channels];
    return {FirstChannel.data(), static_cast<std::size_t>(frames)};
}

TRawInput::TRawInput(std::string name, int descriptor, double rate, bool owned)
    : Name(std::move(name)),
      Descriptor(descriptor),
      SampleRate(rate),
      Owned(owned),
      Bytes(BlockFrames),
      Samples(BlockFrames) {}

TRawInput::~TRawInput() {
    if (Owned) ::close(Descriptor);
}

std::span<const float> TRawInput::Read() {
    ssize_t count = 0;
    // A read cut short by a signal is tried again; a short block is normal for a pipe, and only 0
    // is the end.
    do count = ::read(Descriptor, Bytes.data(), Bytes.size());
    while (count < 0 && errno == EINTR);
    if (count < 0) throw TCommandError("cannot read " + Name + ": " + std::strerror(errno));
    // 0 becomes -1, 128 becomes 0 and 255 becomes about 0.992.
    for (ssize_t i = 0; i < count; ++i)
        Samples[static_cast<std::size_t>(i)] =
            (static_cast<float>(Bytes[static_cast<std::size_t>(i)]) - 128.0F) / 128.0F;
    return {Samples.data(), static_cast<std::size_t>(count)};
}

}  // namespace tonkarel::cli
