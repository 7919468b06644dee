#pragma once
// An ALSA capture device, read without blocking: Read waits on the device's own descriptors for at
// most the time it is given.

#include "AudioIO/CaptureSource.h"

#include <memory>
#include <string>

namespace tonkarel::audio {

// Opens `name` for capture at the rate nearest `rate` the device offers. On failure the pointer is
// empty and `problem` says why, once.
std::unique_ptr<TCaptureSource> OpenAlsaCapture(const std::string& name, double rate, std::string& problem);

}  // namespace tonkarel::audio
