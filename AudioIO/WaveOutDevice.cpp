// Rules every wave-out driver shares, so that all of them accept and refuse alike.

#include "AudioIO/WaveOutDevice.h"

namespace tonkarel::audio {

// Refuses unknown bits before looking at the known ones. 0x10002, for instance, lies wholly within
// the known mask 0x70003, and its type field 0x10000 then leads to the window check.
MMRESULT CheckOpenFlags(DWORD_PTR dwCallback, DWORD fdwOpen) {
    constexpr DWORD known = CALLBACK_TYPEMASK | WAVE_FORMAT_QUERY | WAVE_ALLOWSYNC;
    if ((fdwOpen & ~known) != 0) return MMSYSERR_INVALFLAG;
    if ((fdwOpen & WAVE_FORMAT_QUERY) != 0) return MMSYSERR_NOTSUPPORTED;
    // The whole type field is compared, so a mixed value such as 0x30000 ends in the default case
    // and does not pass as a window callback.
    switch (fdwOpen & CALLBACK_TYPEMASK) {
        case CALLBACK_NULL:
            return MMSYSERR_NOERROR;
        case CALLBACK_WINDOW:
            // Notifications to a window that does not exist would vanish unseen.
            return platform::IsWindow(static_cast<HWND>(dwCallback)) ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
        default:
            return MMSYSERR_NOTSUPPORTED;  // only window notifications are provided
    }
}

// For 16-bit stereo the block alignment must be 2 * (16 / 8) = 4. nAvgBytesPerSec and cbSize are
// not examined.
MMRESULT CheckFormat(const WAVEFORMATEX* format) {
    if (format == nullptr) return MMSYSERR_INVALPARAM;
    const bool pcm = format->wFormatTag == WAVE_FORMAT_PCM;
    const bool channels = format->nChannels == 1 || format->nChannels == 2;
    const bool bits = format->wBitsPerSample == 8 || format->wBitsPerSample == 16;
    const bool rate = format->nSamplesPerSec > 0;
    if (!(pcm && channels && bits && rate)) return WAVERR_BADFORMAT;
    // Frames are counted by the block alignment: it must describe the format exactly.
    if (format->nBlockAlign != format->nChannels * (format->wBitsPerSample / 8)) return WAVERR_BADFORMAT;
    return MMSYSERR_NOERROR;
}

namespace {

MMRESULT CheckHeader(const WAVEHDR* header, UINT headerSize) {
    if (header == nullptr || headerSize < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

}  // namespace

// Only WHDR_PREPARED is added and the other flags stay, so preparing a header twice succeeds.
MMRESULT PrepareWaveHeader(WAVEHDR* header, UINT headerSize) {
    if (const MMRESULT r = CheckHeader(header, headerSize); r != MMSYSERR_NOERROR) return r;
    if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

// A header that was never prepared passes too, so a caller can unprepare a whole set after
// preparing only part of it.
MMRESULT UnprepareWaveHeader(WAVEHDR* header, UINT headerSize) {
    if (const MMRESULT r = CheckHeader(header, headerSize); r != MMSYSERR_NOERROR) return r;
    if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

TWaveOutQueue::TWaveOutQueue(HWAVEOUT device, DWORD_PTR dwCallback, DWORD fdwOpen)
    : device_(device), window_((fdwOpen & CALLBACK_TYPEMASK) == CALLBACK_WINDOW ? static_cast<HWND>(dwCallback) : 0) {}

// All checks come before the first change, so a refused header keeps its flags and stays out of
// the queue. The queue stores the pointer itself: the header must outlive its stay there.
MMRESULT TWaveOutQueue::Accept(WAVEHDR* header, UINT headerSize) {
    if (const MMRESULT r = CheckHeader(header, headerSize); r != MMSYSERR_NOERROR) return r;
    if (header->lpData == nullptr && header->dwBufferLength > 0) return MMSYSERR_INVALPARAM;
    if ((header->dwFlags & WHDR_PREPARED) == 0) return WAVERR_UNPREPARED;
    if ((header->dwFlags & WHDR_INQUEUE) != 0) return WAVERR_STILLPLAYING;
    // A header coming back for reuse goes from 0x03 to 0x12: done is cleared, queued is set,
    // prepared is kept.
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    queue_.push_back(header);
    return MMSYSERR_NOERROR;
}

void TWaveOutQueue::ReturnOldest() { NotifyDone(TakeOldest()); }

// The queue must not be empty, as front() on an empty deque is undefined. WHDR_PREPARED survives,
// so the buffer can be written again without a new prepare.
WAVEHDR* TWaveOutQueue::TakeOldest() {
    WAVEHDR* header = queue_.front();
    queue_.pop_front();
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    return header;
}

void TWaveOutQueue::NotifyDone(WAVEHDR* header) const { Post(MM_WOM_DONE, reinterpret_cast<LPARAM>(header)); }

void TWaveOutQueue::ReturnAll() {
    while (!queue_.empty()) ReturnOldest();
}

void TWaveOutQueue::NotifyOpen() const { Post(MM_WOM_OPEN, 0); }

// Does not look at the queue; refusing a close while buffers are queued is left to the caller.
void TWaveOutQueue::NotifyClose() const { Post(MM_WOM_CLOSE, 0); }

void TWaveOutQueue::Post(UINT msg, LPARAM lParam) const {
    // A window that is gone drops the message; the device carries on regardless.
    if (window_ != 0) platform::PostMessage(window_, msg, static_cast<WPARAM>(device_), lParam);
}

}  // namespace tonkarel::audio
