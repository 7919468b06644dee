#pragma once
// A record stream of the sound server, driven by a main loop on the reading thread itself: no
// thread of libpulse's, and a Read that waits no longer than it is told even when the server
// hangs.

#include "AudioIO/CaptureSource.h"

#include <memory>
#include <optional>
#include <string>

namespace tonkarel::audio {

// `source` is the server's name for it, or nothing for the server's default source. On failure
// the pointer is empty and `problem` says why, in the server's words once.
std::unique_ptr<TCaptureSource> OpenPulseCapture(const std::optional<std::string>& source, double rate,
                                                 std::string& problem);

}  // namespace tonkarel::audio
