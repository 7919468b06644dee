// Keeps ALSA's error chatter off the terminal and turns its errors into wave-out results.

#include "AudioIO/AlsaDiagnostics.h"

#include "AudioIO/WaveOutDriver.h"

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

void KeepAlsaMessage(const char* /*file*/, int /*line*/, const char* /*function*/, int /*err*/, const char* fmt, ...) {
    std::array<char, 512> text{};
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text.data(), text.size(), fmt, args);
    va_end(args);
    lastAlsaMessage = text.data();
}

// What a failed open means, by ALSA's error code. At open no format has been asked for yet, so
// an invalid argument lies in the device's definition (a card index that is not there, say).
struct TOpenError {
    int Errno;
    MMRESULT Result;
    std::string_view Hint;  // empty: none helps
};
constexpr std::array<TOpenError, 7> OpenErrors{{
    {ENOENT, MMSYSERR_BADDEVICEID, FindAnOutputHint},  // no such name in the configuration
    {ENODEV, MMSYSERR_BADDEVICEID, FindAnOutputHint},  // the card is not there
    {ENXIO, MMSYSERR_BADDEVICEID, FindAnOutputHint},
    {EINVAL, MMSYSERR_BADDEVICEID, FindAnOutputHint},
    {EBUSY, MMSYSERR_ALLOCATED, "another program is using it; a sound server shares a card between programs"},
    {EAGAIN, MMSYSERR_ALLOCATED, "another program is using it; a sound server shares a card between programs"},
    {ENOMEM, MMSYSERR_NOMEM, {}},
}};

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.')) text.pop_back();
    return text;
}

}  // namespace

void SilenceAlsaErrors() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&KeepAlsaMessage); });
}

std::string TakeAlsaMessage() { return std::exchange(lastAlsaMessage, {}); }

std::string AlsaReason(int alsaError) {
    const std::string said = Trimmed(TakeAlsaMessage());
    // Some of ALSA's messages only report the code: "open '/dev/snd/pcmC0D0p' failed (-16)".
    const bool onlyTheCode = said.ends_with("(" + std::to_string(alsaError) + ")");
    return said.empty() || onlyTheCode ? std::string(snd_strerror(alsaError)) : said;
}

std::string AlsaFailureDetail(const std::string& what, int alsaError) { return what + ": " + AlsaReason(alsaError); }

TAlsaOpenFailure AlsaOpenFailure(const std::string& name, int alsaError) {
    const auto known = std::find_if(OpenErrors.begin(), OpenErrors.end(),
                                    [alsaError](const TOpenError& entry) { return -entry.Errno == alsaError; });
    std::string text = AlsaFailureDetail("ALSA cannot open \"" + name + "\"", alsaError);
    if (known == OpenErrors.end()) return {MMSYSERR_ERROR, text};
    if (!known->Hint.empty()) text += "; " + std::string(known->Hint);
    return {known->Result, text};
}

}  // namespace tonkarel::audio
