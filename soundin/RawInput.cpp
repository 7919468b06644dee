/*
 * Streams raw frames from a descriptor and converts the first channel to floats. Each Read returns
 * the whole frames at hand and moves a part frame to the front of the buffer, where the next read
 * completes it.
 */
#include "soundin/RawInput.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tonkarel::soundin {

// The members are set in the order they are declared, so FrameBytes is ready for Bytes. Bytes has
// room for ahead and one more frame, which keeps read from being asked for 0 bytes and taking that
// for the end.
TRawInput::TRawInput(std::string name, int descriptor, bool owned, TRawLayout layout, std::vector<unsigned char> ahead)
    : Name(std::move(name)),
      Descriptor(descriptor),
      Owned(owned),
      Layout(layout),
      FrameBytes(BytesPerSample(layout.Format) * layout.Channels),
      Bytes(std::max(InputBlockFrames * FrameBytes, ahead.size() + FrameBytes)),
      Held(ahead.size()),
      Samples(Bytes.size() / FrameBytes) {
    std::copy(ahead.begin(), ahead.end(), Bytes.begin());
}

TRawInput::~TRawInput() {
    if (Owned) ::close(Descriptor);
}

TInputBlock TRawInput::Read() {
    // Read until a whole frame is held or the stream ends; a part frame at the end is dropped.
    while (!Ended && Held < FrameBytes) {
        ssize_t count = 0;
        do count = ::read(Descriptor, Bytes.data() + Held, Bytes.size() - Held);
        while (count < 0 && errno == EINTR);
        if (count < 0) return {{}, "cannot read " + Name + ": " + std::strerror(errno)};
        if (count == 0) Ended = true;
        Held += static_cast<std::size_t>(count);
    }
    const std::size_t frames = Held / FrameBytes;
    // An empty block without a problem is the end of the stream.
    if (frames == 0) return {};
    const std::size_t used = frames * FrameBytes;
    FirstChannelSamples(Layout.Format, Layout.Channels, {Bytes.data(), used}, {Samples.data(), frames});
    // With frames of 4 bytes and 10 held, 8 are converted and the last 2 move to the front.
    std::copy(Bytes.begin() + static_cast<std::ptrdiff_t>(used), Bytes.begin() + static_cast<std::ptrdiff_t>(Held),
              Bytes.begin());
    Held -= used;
    return {{Samples.data(), frames}, {}};
}

}  // namespace tonkarel::soundin
