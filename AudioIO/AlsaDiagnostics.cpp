// Keeps ALSA's error chatter off the terminal and turns its errors into wave-out results.

#include "AudioIO/AlsaDiagnostics.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace tonkarel::audio {
namespace {

thread_local std::string lastAlsaMessage;

void KeepAlsaMessage(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/, const char* fmt,
                     ...) {
    std::array<char, 512> text{};
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text.data(), text.size(), fmt, args);
    va_end(args);
    lastAlsaMessage = text.data();
}

constexpr std::array<std::pair<int, MMRESULT>, 7> OpenErrors{{
    {ENOENT, MMSYSERR_BADDEVICEID},  // no such name in the configuration
    {ENODEV, MMSYSERR_BADDEVICEID},  // the card is not there
    {ENXIO, MMSYSERR_BADDEVICEID},
    {EBUSY, MMSYSERR_ALLOCATED},     // another program holds the device
    {EAGAIN, MMSYSERR_ALLOCATED},
    {ENOMEM, MMSYSERR_NOMEM},
    {EINVAL, WAVERR_BADFORMAT},      // the device cannot take the format
}};

}  // namespace

void SilenceAlsaErrors() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&KeepAlsaMessage); });
}

std::string TakeAlsaMessage() { return std::exchange(lastAlsaMessage, {}); }

MMRESULT WaveOutResultForAlsaOpenError(int alsaError) {
    const auto known = std::find_if(OpenErrors.begin(), OpenErrors.end(),
                                    [alsaError](const auto& entry) { return -entry.first == alsaError; });
    return known != OpenErrors.end() ? known->second : MMSYSERR_ERROR;
}

std::string AlsaFailureDetail(const std::string& what, int alsaError) {
    const std::string said = TakeAlsaMessage();
    std::string detail = what + ": ";
    if (!said.empty()) detail += said + " (";
    detail += snd_strerror(alsaError);
    if (!said.empty()) detail += ")";
    return detail;
}

}  // namespace tonkarel::audio
