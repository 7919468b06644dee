#pragma once
// The rules every driver shares: checking the arguments of an open, the header flags of prepare,
// unprepare and write, the queue of written buffers in order, and the notifications posted to the
// window given at open. Not thread-safe: a driver whose device is served by another thread holds
// its own lock around every call.

#include "AudioIO/WaveOut.h"

#include <cstddef>
#include <deque>

namespace tonkarel::audio {

// The checks of waveOutOpen, in the order a caller meets them: flags, then the window, then the
// format (PCM, 1 or 2 channels, 8 or 16 bits, a rate, consistent block alignment).
MMRESULT CheckOpenFlags(DWORD_PTR dwCallback, DWORD fdwOpen);
MMRESULT CheckFormat(const WAVEFORMATEX* format);

// Header flags: shared by every driver so that all refuse alike.
MMRESULT PrepareWaveHeader(WAVEHDR* header, UINT headerSize);
MMRESULT UnprepareWaveHeader(WAVEHDR* header, UINT headerSize);

// One open device's queue of written buffers and its notifications.
class TWaveOutQueue {
public:
    TWaveOutQueue(HWAVEOUT device, DWORD_PTR dwCallback, DWORD fdwOpen);

    HWAVEOUT Device() const { return device_; }

    // Checks a write and, when it is accepted, marks the header queued and appends it.
    MMRESULT Accept(WAVEHDR* header, UINT headerSize);

    bool Empty() const { return queue_.empty(); }
    std::size_t Size() const { return queue_.size(); }
    WAVEHDR* At(std::size_t index) const { return queue_[index]; }

    // Marks the oldest buffer done, takes it off the queue and posts its MM_WOM_DONE.
    void ReturnOldest();
    // The same in two steps, for a driver that posts only after it has let go of its lock: the
    // oldest buffer marked done and taken off the queue, and its MM_WOM_DONE.
    WAVEHDR* TakeOldest();
    void NotifyDone(WAVEHDR* header) const;
    // The same for every queued buffer, oldest first.
    void ReturnAll();

    void NotifyOpen() const;
    void NotifyClose() const;

private:
    void Post(UINT msg, LPARAM lParam) const;

    HWAVEOUT device_;
    HWND window_;  // 0 without CALLBACK_WINDOW
    std::deque<WAVEHDR*> queue_;
};

}  // namespace tonkarel::audio
