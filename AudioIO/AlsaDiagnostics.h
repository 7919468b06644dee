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

// ALSA's reason for a failure, said once: the message it gave ("Unknown PCM x"), which names the
// cause better than the error code's text ("No such file or directory"), unless it gave none or
// only the code's number; then the code's text. Takes the message.
std::string AlsaReason(int alsaError);

// "<what>: <reason>".
std::string AlsaFailureDetail(const std::string& what, int alsaError);

// Why `name` did not open: the wave-out result, and the text that says so, with a hint of what
// to do where one helps.
struct TAlsaOpenFailure {
    MMRESULT Result;
    std::string Text;
};
TAlsaOpenFailure AlsaOpenFailure(const std::string& name, int alsaError);

}  // namespace tonkarel::audio
