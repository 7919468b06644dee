// Texts for wave-out results: the sound system's account of the latest failure on this thread
// when there is one, otherwise the result's own text.

#include "AudioIO/WaveOutDriver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace tonkarel::audio {
namespace {

// Both the wording and the list of known codes: waveOutGetErrorText reports a result as known only
// if it has an entry here. The size is written out, so an 18th entry needs the 17 raised or the
// initialiser no longer compiles.
constexpr std::array<std::pair<MMRESULT, std::string_view>, 17> ResultTexts{{
    {MMSYSERR_NOERROR, "The operation completed successfully"},
    {MMSYSERR_ERROR, "The wave output device reported an unspecified error"},
    {MMSYSERR_BADDEVICEID, "There is no wave output device with this id or name"},
    {MMSYSERR_NOTENABLED, "The wave output driver is not enabled"},
    {MMSYSERR_ALLOCATED, "The wave output device is busy: another program or stream is using it"},
    {MMSYSERR_INVALHANDLE, "The wave output device handle is not that of an open device"},
    {MMSYSERR_NODRIVER, "No wave output driver is installed"},
    {MMSYSERR_NOMEM, "There is not enough memory for the wave output device"},
    {MMSYSERR_NOTSUPPORTED, "The wave output device does not support this operation"},
    {MMSYSERR_BADERRNUM, "The wave output error code is not known"},
    {MMSYSERR_INVALFLAG, "A flag passed to the wave output device is not known"},
    {MMSYSERR_INVALPARAM, "A parameter passed to the wave output device is not valid"},
    {MMSYSERR_HANDLEBUSY, "The wave output device is in use on another thread"},
    {WAVERR_BADFORMAT, "The wave output device cannot play this sample format"},
    {WAVERR_STILLPLAYING, "The wave output device still has buffers queued"},
    {WAVERR_UNPREPARED, "The wave header has not been prepared"},
    {WAVERR_SYNC, "The wave output device is synchronous and cannot be opened for this use"},
}};

// Set tells a recorded failure from a cleared slot, whose Result is MMSYSERR_NOERROR and would
// otherwise match a query for that code.
struct TFailureDetail {
    bool Set = false;
    MMRESULT Result = MMSYSERR_NOERROR;
    std::string Text;
};

// One slot per thread, so a failure on one thread never alters the text another thread reads, and
// no lock is needed. A newer detail replaces the older one.
thread_local TFailureDetail latestFailure;

}  // namespace

// Copies the detail, so the caller's view may refer to a temporary string.
void SetWaveOutFailureDetail(MMRESULT result, std::string_view detail) {
    latestFailure = {true, result, std::string(detail)};
}

void ClearWaveOutFailureDetail() { latestFailure = {}; }

std::string WaveOutFailureDetail(MMRESULT result) {
    return latestFailure.Set && latestFailure.Result == result ? latestFailure.Text : std::string();
}

std::string WaveOutErrorText(MMRESULT result) {
    // The detail says what failed, where and why; the result's own text would only say it again
    // in general words.
    if (std::string detail = WaveOutFailureDetail(result); !detail.empty()) return detail;
    const auto known = std::find_if(ResultTexts.begin(), ResultTexts.end(),
                                    [result](const auto& entry) { return entry.first == result; });
    return known != ResultTexts.end() ? std::string(known->second)
                                      : "Unknown wave output error " + std::to_string(result);
}

// Writes a text even for an unknown code; the return value alone tells the two cases apart.
MMRESULT waveOutGetErrorText(MMRESULT result, char* text, UINT size) {
    if (text == nullptr || size == 0) return MMSYSERR_INVALPARAM;
    const std::string full = WaveOutErrorText(result);
    // One byte is kept for the terminator, so a longer text is cut: with size 8, seven characters
    // and the NUL are written. The check for size 0 above keeps size - 1 from wrapping round.
    const std::size_t length = std::min<std::size_t>(full.size(), size - 1);
    std::memcpy(text, full.data(), length);
    text[length] = '\0';
    // Looks in the table, not at the text: a code without an entry gives MMSYSERR_BADERRNUM even
    // when a driver's detail supplied its text.
    const bool known = std::any_of(ResultTexts.begin(), ResultTexts.end(),
                                   [result](const auto& entry) { return entry.first == result; });
    return known ? MMSYSERR_NOERROR : MMSYSERR_BADERRNUM;
}

}  // namespace tonkarel::audio
