#pragma once
// One open ALSA playback stream behind a wave-out handle.
//
// A writer thread of its own feeds the stream from the queue of written buffers. Each time it wakes
// it hands ALSA as much of the queued sound as the ring has room for, gathered into one
// snd_pcm_writei, then tells its ledger (TAlsaWriterLedger: the frame arithmetic) the stream's
// state and snd_pcm_delay, and marks done, oldest first, the buffers the ledger finds heard,
// posting MM_WOM_DONE. Then it sleeps until
// the earlier of the oldest buffer's last frame being due and the ring falling to its low-water
// mark, both computed from the delay and the rate, so it wakes about once per buffer rather than
// once per period. A buffer written while the ring is comfortably full waits for that wake-up
// instead of causing one.
//
// The writer thread is the only one that touches the stream between open and close, so pause,
// restart and reset are requests it carries out; reset and close wait for it, nothing else does.
// The writer thread never waits on the thread that calls the API.
//
// Locks, in the order they may be taken: the driver's table lock (TAlsaWaveOutDriver, only to find
// a device; never held while a device is called), then this device's lock_, then the message
// queue's own lock inside PostMessage. Under lock_ run: the API's calls on the queue and flags,
// and on the writer thread everything but snd_pcm_writei (snd_pcm_delay, _state, _start, _pause,
// _drop, _prepare, _recover, and the posting of MM_WOM_DONE). The lock is given up for the write,
// for the writer's sleeps (condition waits), and by Close before it joins the writer and drains.
// Reset waits on reset_ while the writer drops the stream. No callback into the component ever
// runs under any of them: notifications only wait in the message queue.

#include "AudioIO/AlsaWriterLedger.h"
#include "AudioIO/WaveOutDevice.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _snd_pcm;

namespace tonkarel::audio {

class TAlsaWaveOutDevice {
public:
    // Opens `name` for the (already checked) format. On failure returns the result, leaves
    // `device` empty and sets the failure detail.
    static MMRESULT Open(std::unique_ptr<TAlsaWaveOutDevice>& device, HWAVEOUT handle, const std::string& name,
                         const WAVEFORMATEX& format, DWORD_PTR dwCallback, DWORD fdwOpen,
                         std::atomic<std::uint64_t>& underruns);

    ~TAlsaWaveOutDevice();  // stops at once, without notifications
    TAlsaWaveOutDevice(const TAlsaWaveOutDevice&) = delete;
    TAlsaWaveOutDevice& operator=(const TAlsaWaveOutDevice&) = delete;

    MMRESULT PrepareHeader(WAVEHDR* header, UINT headerSize);
    MMRESULT UnprepareHeader(WAVEHDR* header, UINT headerSize);
    MMRESULT Write(WAVEHDR* header, UINT headerSize);
    MMRESULT Pause();
    MMRESULT Restart();
    MMRESULT Reset();
    MMRESULT Close();  // posts MM_WOM_CLOSE; the device is finished afterwards, whatever the result

private:
    TAlsaWaveOutDevice(_snd_pcm* pcm, std::string name, HWAVEOUT handle, DWORD_PTR dwCallback, DWORD fdwOpen,
                       unsigned frameBytes, unsigned rate, unsigned long ringFrames, bool canPause,
                       std::atomic<std::uint64_t>& underruns);

    // Writer thread.
    void Run();
    void MeasurePlayed();
    TAlsaStreamReport ReadStream();
    void RetirePlayed();
    enum class TFed { Nothing, Some, Recovered };  // what one write did; Recovered: look at the stream again
    TFed WriteWhatFits(std::unique_lock<std::mutex>& lock);
    void Recover(int alsaError);
    bool StartIfPrepared();
    void SleepUntilDue(std::unique_lock<std::mutex>& lock);
    bool RequestPending() const { return stop_ || resetWanted_ || pauseWanted_ != pauseHeld_; }
    void ApplyPause();
    void ReturnEverything();
    void Fail(const std::string& what, int alsaError);  // what: "ALSA stopped playing"; the device is named after it
    std::uint64_t Frames(const WAVEHDR* header) const { return header->dwBufferLength / frameBytes_; }

    void StopWriter();

    _snd_pcm* pcm_;
    const std::string name_;  // as opened, for the texts of failures
    const unsigned frameBytes_;
    const unsigned rate_;
    const std::uint64_t lowWater_;  // frames: the ring is topped up before it holds less than this
    const bool canPause_;
    std::atomic<std::uint64_t>& underruns_;

    std::mutex lock_;
    std::condition_variable wake_;   // the writer waits here for work or requests
    std::condition_variable reset_;  // the caller of Reset waits here for the writer
    TWaveOutQueue queue_;
    TAlsaWriterLedger ledger_;  // frames queued, written and heard, buffer by buffer as queue_
    bool pauseWanted_ = false;
    bool pauseHeld_ = false;       // the writer has carried out the pause
    bool hardwarePaused_ = false;  // ... by snd_pcm_pause, rather than by dropping and rewinding
    bool resetWanted_ = false;
    bool hungry_ = true;                   // the writer waits for data: a new buffer must wake it
    std::chrono::microseconds retryWait_;  // until the next look at a device that offered no room
    bool stop_ = false;
    bool closed_ = false;  // Close has begun: the handle takes no more buffers
    bool failed_ = false;
    std::string failure_;
    std::vector<char> staging_;                      // the writer's: what one write hands ALSA
    std::vector<TAlsaWriterLedger::TPiece> pieces_;  // the writer's: where that comes from
    std::thread writer_;
};

}  // namespace tonkarel::audio
