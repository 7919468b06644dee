#pragma once
// ALSA reports problems in two ways: a negative errno from the call, and text it prints through
// its error handler. The handler is replaced by one that keeps the text instead of printing it,
// so nothing reaches the user's terminal and the text can travel with the error we return.

#include "AudioIO/WaveOut.h"

#include <string>

namespace tonkarel::audio {

// Installs the quiet handler once for the process; call before any other ALSA call.
void SilenceAlsaErrors();

// The last text ALSA reported on this thread since the last call of this, then forgets it.
std::string TakeAlsaMessage();

// The wave-out result for an ALSA error code at open.
MMRESULT WaveOutResultForAlsaOpenError(int alsaError);

// "<what>: <ALSA's last message> (<errno text>)", the middle part only when ALSA said something.
std::string AlsaFailureDetail(const std::string& what, int alsaError);

}  // namespace tonkarel::audio
