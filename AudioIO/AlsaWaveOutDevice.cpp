// One ALSA playback stream and the writer thread that feeds it.

#include "AudioIO/AlsaWaveOutDevice.h"

#include "AudioIO/AlsaDiagnostics.h"
#include "AudioIO/WaveOutDriver.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>

namespace tonkarel::audio {
namespace {

// How much sound ALSA holds ahead of what is heard. The wave-out queue holds the rest, so this
// only has to outlast the writer thread's own wake-ups.
constexpr unsigned LatencyMicroseconds = 200'000;

// Bounds of a wait for buffers to play out: short enough to report each promptly, long enough
// never to spin.
constexpr auto ShortestWait = std::chrono::milliseconds(1);
constexpr auto LongestWait = std::chrono::milliseconds(100);

std::string FormatText(const WAVEFORMATEX& format) {
    return std::to_string(format.wBitsPerSample) + "-bit " + (format.nChannels == 2 ? "stereo" : "mono") + " at " +
           std::to_string(format.nSamplesPerSec) + " frames per second";
}

// Closes a stream that failed to be set up.
struct TPcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};

}  // namespace

MMRESULT TAlsaWaveOutDevice::Open(std::unique_ptr<TAlsaWaveOutDevice>& device, HWAVEOUT handle,
                                  const std::string& name, const WAVEFORMATEX& format, DWORD_PTR dwCallback,
                                  DWORD fdwOpen, std::atomic<std::uint64_t>& underruns) {
    TakeAlsaMessage();
    snd_pcm_t* opened = nullptr;
    // Not blocking at open: a device held by another program refuses at once instead of hanging.
    if (const int err = snd_pcm_open(&opened, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK); err < 0) {
        const MMRESULT result = WaveOutResultForAlsaOpenError(err);
        SetWaveOutFailureDetail(result, AlsaFailureDetail("ALSA cannot open \"" + name + "\"", err));
        return result;
    }
    std::unique_ptr<snd_pcm_t, TPcmCloser> pcm(opened);
    const auto fail = [&name, &format](MMRESULT result, int err) {
        SetWaveOutFailureDetail(result, AlsaFailureDetail("ALSA cannot play " + FormatText(format) + " on \"" +
                                                              name + "\"", err));
        return result;
    };

    if (const int err = snd_pcm_nonblock(pcm.get(), 0); err < 0) return fail(MMSYSERR_ERROR, err);
    const snd_pcm_format_t sampleFormat = format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // Resampling allowed: the plug layer or the sound server converts what the card lacks.
    if (const int err = snd_pcm_set_params(pcm.get(), sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED, format.nChannels,
                                           format.nSamplesPerSec, 1, LatencyMicroseconds);
        err < 0) {
        return fail(WAVERR_BADFORMAT, err);
    }
    snd_pcm_uframes_t bufferFrames = 0;
    snd_pcm_uframes_t periodFrames = 0;
    if (const int err = snd_pcm_get_params(pcm.get(), &bufferFrames, &periodFrames); err < 0) {
        return fail(MMSYSERR_ERROR, err);
    }
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    const bool canPause = snd_pcm_hw_params_current(pcm.get(), hw) == 0 && snd_pcm_hw_params_can_pause(hw) == 1;

    device.reset(new TAlsaWaveOutDevice(pcm.release(), handle, dwCallback, fdwOpen, format.nBlockAlign,
                                        format.nSamplesPerSec, std::max<unsigned long>(periodFrames, 1), canPause,
                                        underruns));
    return MMSYSERR_NOERROR;
}

TAlsaWaveOutDevice::TAlsaWaveOutDevice(snd_pcm_t* pcm, HWAVEOUT handle, DWORD_PTR dwCallback, DWORD fdwOpen,
                                       unsigned frameBytes, unsigned rate, unsigned long period, bool canPause,
                                       std::atomic<std::uint64_t>& underruns)
    : pcm_(pcm),
      frameBytes_(frameBytes),
      rate_(rate),
      period_(period),
      canPause_(canPause),
      underruns_(underruns),
      queue_(handle, dwCallback, fdwOpen) {
    queue_.NotifyOpen();
    writer_ = std::thread([this] { Run(); });
}

TAlsaWaveOutDevice::~TAlsaWaveOutDevice() {
    StopWriter();
    if (pcm_ != nullptr) {
        snd_pcm_drop(pcm_);
        snd_pcm_close(pcm_);
    }
}

// --- calls from the API's thread

MMRESULT TAlsaWaveOutDevice::PrepareHeader(WAVEHDR* header, UINT headerSize) {
    std::lock_guard lock(lock_);
    return PrepareWaveHeader(header, headerSize);
}

MMRESULT TAlsaWaveOutDevice::UnprepareHeader(WAVEHDR* header, UINT headerSize) {
    std::lock_guard lock(lock_);
    return UnprepareWaveHeader(header, headerSize);
}

MMRESULT TAlsaWaveOutDevice::Write(WAVEHDR* header, UINT headerSize) {
    std::lock_guard lock(lock_);
    if (closed_) return MMSYSERR_INVALHANDLE;
    if (failed_) {
        SetWaveOutFailureDetail(MMSYSERR_ERROR, failure_);
        return MMSYSERR_ERROR;
    }
    const MMRESULT result = queue_.Accept(header, headerSize);
    if (result == MMSYSERR_NOERROR) wake_.notify_one();
    return result;
}

MMRESULT TAlsaWaveOutDevice::Pause() {
    std::lock_guard lock(lock_);
    pauseWanted_ = true;
    wake_.notify_one();
    return MMSYSERR_NOERROR;
}

MMRESULT TAlsaWaveOutDevice::Restart() {
    std::lock_guard lock(lock_);
    pauseWanted_ = false;
    wake_.notify_one();
    return MMSYSERR_NOERROR;
}

MMRESULT TAlsaWaveOutDevice::Reset() {
    std::unique_lock lock(lock_);
    resetWanted_ = true;
    wake_.notify_one();
    reset_.wait(lock, [this] { return !resetWanted_; });
    return MMSYSERR_NOERROR;
}

MMRESULT TAlsaWaveOutDevice::Close() {
    {
        std::lock_guard lock(lock_);
        if (closed_) return MMSYSERR_INVALHANDLE;
        if (!queue_.Empty()) return WAVERR_STILLPLAYING;
        closed_ = true;
    }
    StopWriter();
    // Everything written has been played, so draining only lets the plugins below finish.
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
        snd_pcm_drain(pcm_);
    } else {
        snd_pcm_drop(pcm_);
    }
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    queue_.NotifyClose();
    return MMSYSERR_NOERROR;
}

void TAlsaWaveOutDevice::StopWriter() {
    {
        std::lock_guard lock(lock_);
        stop_ = true;
    }
    wake_.notify_one();
    if (writer_.joinable()) writer_.join();
}

// --- the writer thread

void TAlsaWaveOutDevice::Run() {
    std::unique_lock lock(lock_);
    while (!stop_) {
        if (resetWanted_) {
            snd_pcm_drop(pcm_);
            snd_pcm_prepare(pcm_);
            hardwarePaused_ = false;
            ReturnEverything();
            resetWanted_ = false;
            reset_.notify_all();
            continue;
        }
        if (failed_) {
            wake_.wait(lock);
            continue;
        }
        if (pauseWanted_ != pauseHeld_) {
            ApplyPause();
            continue;
        }
        if (pauseHeld_) {
            wake_.wait(lock);
            continue;
        }
        RetirePlayed();
        if (WriteNext(lock)) continue;
        if (queue_.Empty()) {
            wake_.wait(lock);  // idle until the next buffer or request
            continue;
        }
        WaitForPlayout(lock);
    }
}

std::uint64_t TAlsaWaveOutDevice::UnplayedFrames() {
    // A stream that ran dry has played everything written; some plugins (pulse) then still
    // report their last delay, so the state decides before the delay is asked.
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_XRUN) return 0;
    snd_pcm_sframes_t delay = 0;
    // An error means the stream stopped: nothing written is still to be heard.
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) return 0;
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(delay), written_ - returned_);
}

void TAlsaWaveOutDevice::RetirePlayed() {
    const std::uint64_t played = written_ - UnplayedFrames();
    while (!queue_.Empty() && returned_ + Frames(queue_.At(0)) <= played) {
        returned_ += Frames(queue_.At(0));
        queue_.ReturnOldest();
    }
}

bool TAlsaWaveOutDevice::WriteNext(std::unique_lock<std::mutex>& lock) {
    // Find the buffer that holds the first frame not yet written.
    std::uint64_t start = returned_;
    const char* data = nullptr;
    std::uint64_t frames = 0;
    for (std::size_t i = 0; i < queue_.Size(); ++i) {
        const WAVEHDR* header = queue_.At(i);
        const std::uint64_t end = start + Frames(header);
        if (written_ < end) {
            data = header->lpData + (written_ - start) * frameBytes_;
            frames = std::min<std::uint64_t>(end - written_, period_);
            break;
        }
        start = end;
    }
    if (data == nullptr) return false;

    // The buffer stays queued while ALSA reads it: only this thread takes buffers off the queue.
    lock.unlock();
    const snd_pcm_sframes_t result = snd_pcm_writei(pcm_, data, frames);
    lock.lock();

    if (result >= 0) {
        written_ += static_cast<std::uint64_t>(result);
        return true;
    }
    if (result == -EPIPE) ++underruns_;  // ran dry with sound still to come
    if (result == -EPIPE || result == -ESTRPIPE || result == -EINTR) {
        if (const int err = snd_pcm_recover(pcm_, static_cast<int>(result), 1); err < 0) {
            Fail("ALSA cannot recover the stream", err);
        }
        return true;
    }
    Fail("ALSA stopped playing", static_cast<int>(result));
    return true;
}

void TAlsaWaveOutDevice::WaitForPlayout(std::unique_lock<std::mutex>& lock) {
    // Less than the start threshold may have been written: start, or it would never play.
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
    const std::uint64_t played = written_ - UnplayedFrames();
    const std::uint64_t oldestEnd = returned_ + Frames(queue_.At(0));
    const std::uint64_t remaining = oldestEnd > played ? oldestEnd - played : 0;
    const auto wait = std::chrono::microseconds(remaining * 1'000'000 / rate_);
    wake_.wait_for(lock, std::clamp<std::chrono::microseconds>(wait, ShortestWait, LongestWait));
}

void TAlsaWaveOutDevice::ApplyPause() {
    if (pauseWanted_) {
        heldAt_ = written_ - UnplayedFrames();
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
            if (canPause_ && snd_pcm_pause(pcm_, 1) == 0) {
                hardwarePaused_ = true;
            } else {
                // Without a pause of its own the stream is stopped and later refed from the frame
                // the listener reached, so the position holds all the same.
                snd_pcm_drop(pcm_);
                snd_pcm_prepare(pcm_);
                written_ = heldAt_;
            }
        }
        pauseHeld_ = true;
        return;
    }
    if (hardwarePaused_ && snd_pcm_pause(pcm_, 0) < 0) {
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
        written_ = heldAt_;
    }
    hardwarePaused_ = false;
    pauseHeld_ = false;
}

void TAlsaWaveOutDevice::ReturnEverything() {
    for (std::size_t i = 0; i < queue_.Size(); ++i) returned_ += Frames(queue_.At(i));
    written_ = returned_;
    queue_.ReturnAll();
}

void TAlsaWaveOutDevice::Fail(const std::string& what, int alsaError) {
    // The buffers come back unplayed so the caller's ring can wind down; later writes are refused.
    failed_ = true;
    failure_ = AlsaFailureDetail(what, alsaError);
    snd_pcm_drop(pcm_);
    ReturnEverything();
}

}  // namespace tonkarel::audio
