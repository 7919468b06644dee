// One ALSA playback stream and the writer thread that feeds it.

#include "AudioIO/AlsaWaveOutDevice.h"

#include "AudioIO/AlsaDiagnostics.h"
#include "AudioIO/AlsaPcmSetup.h"
#include "AudioIO/WaveOutDriver.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

namespace tonkarel::audio {
namespace {

// The ring is topped up before it falls below this much sound (or half the ring, if smaller).
constexpr unsigned LowWaterMicroseconds = 200'000;

// A buffer's last frame is looked for this long after it is due, so that a delay report a
// little behind the clock does not cost a second wake-up.
constexpr auto DoneSlack = std::chrono::milliseconds(4);
// How soon to look again when the ring wants sound but the device offered no room, the first
// time and at most: the pulse plugin does so for a while after the start, its delay running ahead
// of the sound it still holds.
constexpr auto FirstRetryWait = std::chrono::milliseconds(10);
constexpr auto LongestRetryWait = std::chrono::milliseconds(80);
// The longest sleep: a device that stops reporting progress is still looked at now and then.
constexpr auto LongestWait = std::chrono::seconds(1);

// Closes a stream that failed to be set up.
struct TPcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};

}  // namespace

MMRESULT TAlsaWaveOutDevice::Open(std::unique_ptr<TAlsaWaveOutDevice>& device, HWAVEOUT handle, const std::string& name,
                                  const WAVEFORMATEX& format, DWORD_PTR dwCallback, DWORD fdwOpen,
                                  std::atomic<std::uint64_t>& underruns) {
    TakeAlsaMessage();
    snd_pcm_t* opened = nullptr;
    // Not blocking: a device held by another program refuses at once instead of hanging, and the
    // writer thread is never held in a write.
    if (const int err = snd_pcm_open(&opened, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK); err < 0) {
        const TAlsaOpenFailure failure = AlsaOpenFailure(name, err);
        SetWaveOutFailureDetail(failure.Result, failure.Text);
        return failure.Result;
    }
    std::unique_ptr<snd_pcm_t, TPcmCloser> pcm(opened);
    const auto fail = [&name, &format](MMRESULT result, int err) {
        SetWaveOutFailureDetail(
            result, AlsaFailureDetail("ALSA cannot play " + FormatText(format) + " on \"" + name + "\"", err));
        return result;
    };

    snd_pcm_uframes_t ringFrames = 0;
    bool canPause = false;
    if (const auto [result, err] = Configure(pcm.get(), format, ringFrames, canPause); result != MMSYSERR_NOERROR) {
        return fail(result, err);
    }
    device.reset(new TAlsaWaveOutDevice(pcm.release(), name, handle, dwCallback, fdwOpen, format.nBlockAlign,
                                        format.nSamplesPerSec, ringFrames, canPause, underruns));
    return MMSYSERR_NOERROR;
}

TAlsaWaveOutDevice::TAlsaWaveOutDevice(snd_pcm_t* pcm, std::string name, HWAVEOUT handle, DWORD_PTR dwCallback,
                                       DWORD fdwOpen, unsigned frameBytes, unsigned rate, unsigned long ringFrames,
                                       bool canPause, std::atomic<std::uint64_t>& underruns)
    : pcm_(pcm),
      name_(std::move(name)),
      frameBytes_(frameBytes),
      rate_(rate),
      lowWater_(std::min<std::uint64_t>(std::uint64_t{rate} * LowWaterMicroseconds / 1'000'000, ringFrames / 2)),
      canPause_(canPause),
      underruns_(underruns),
      queue_(handle, dwCallback, fdwOpen),
      ledger_(ringFrames, rate),
      retryWait_(FirstRetryWait),
      staging_(ringFrames * frameBytes) {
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
    if (result == MMSYSERR_NOERROR) ledger_.Queue(Frames(header));
    // A writer that still has plenty in the ring takes the buffer at its next wake-up.
    if (result == MMSYSERR_NOERROR && hungry_) wake_.notify_one();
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
    // Everything written has been played, so draining only lets the plugins below finish; a
    // stream that does not block would not wait for them.
    if (snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
        snd_pcm_nonblock(pcm_, 0);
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
        hungry_ = false;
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
            wake_.wait(lock, [this] { return stop_ || resetWanted_; });
            continue;
        }
        if (pauseWanted_ != pauseHeld_) {
            ApplyPause();
            continue;
        }
        if (pauseHeld_) {
            wake_.wait(lock, [this] { return stop_ || resetWanted_ || !pauseWanted_; });
            continue;
        }
        // Topped up first, then the buffers heard are returned just before the writer sleeps,
        // so the thread that refills them does not find the lock held.
        MeasurePlayed();
        const bool ranLow = ledger_.InRing() <= lowWater_;
        const TFed fed = WriteWhatFits(lock);
        if (fed == TFed::Recovered) continue;
        if (fed == TFed::Some) {
            retryWait_ = FirstRetryWait;
            if (!StartIfPrepared()) continue;
            // A ring that ran low may belong to a device that plays at once (null): how full it
            // is now decides whether to feed it again or how long to sleep. Otherwise what was
            // heard before the write is near enough.
            if (ranLow) MeasurePlayed();
        }
        RetirePlayed();
        // A request made while the lock was given up for the write has been signalled already,
        // so every wait asks first whether there is one.
        if (queue_.Empty()) {
            hungry_ = true;
            wake_.wait(lock, [this] { return RequestPending() || !queue_.Empty(); });  // idle
            continue;
        }
        // A device that took all it was offered and still wants more (one not paced by a
        // clock, like null) is fed again at once; otherwise the writer sleeps.
        if (fed == TFed::Some && ledger_.Unwritten() > 0 && ledger_.InRing() <= lowWater_) continue;
        SleepUntilDue(lock);
    }
}

TAlsaStreamReport TAlsaWaveOutDevice::ReadStream() {
    using TState = TAlsaStreamReport::TState;
    // A stream that ran dry has played everything written; some plugins (pulse) then still
    // report their last delay, so the state decides before the delay is asked.
    switch (snd_pcm_state(pcm_)) {
        case SND_PCM_STATE_XRUN:
            return {TState::RanDry, 0};
        case SND_PCM_STATE_PREPARED:
            return {TState::NotStarted, 0};
        default:
            break;
    }
    snd_pcm_sframes_t delay = 0;
    // An error means the stream stopped: nothing written is still to be heard.
    if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) return {TState::RanDry, 0};
    return {TState::Playing, static_cast<std::uint64_t>(delay)};
}

void TAlsaWaveOutDevice::MeasurePlayed() { ledger_.Heard(ReadStream(), TAlsaWriterLedger::TClock::now()); }

void TAlsaWaveOutDevice::RetirePlayed() {
    for (std::size_t done = ledger_.TakeHeardBuffers(); done > 0; --done) queue_.ReturnOldest();
}

TAlsaWaveOutDevice::TFed TAlsaWaveOutDevice::WriteWhatFits(std::unique_lock<std::mutex>& lock) {
    // With nothing left to write the stream is not asked: having run dry after the last buffer
    // is no underrun.
    if (ledger_.Unwritten() == 0) return TFed::Nothing;
    // Offered is what the ring lacks by the sound not yet heard; the stream is not blocking, so
    // the write takes no more than the device's own count of free frames. Neither alone will do:
    // the pulse plugin reports a whole ring free again right after the first write, and sound
    // written beyond what its server asked for leaves it offering no room until the server has
    // caught up.
    // What fits is gathered from the buffers (the tail of one and the head of the next, as a
    // rule) so that a single write takes it: each write costs the sound server a wake-up.
    ledger_.PiecesToWrite(pieces_);
    std::uint64_t frames = 0;
    for (const TAlsaWriterLedger::TPiece& piece : pieces_) {
        std::memcpy(staging_.data() + frames * frameBytes_,
                    queue_.At(piece.Buffer)->lpData + piece.Offset * frameBytes_, piece.Frames * frameBytes_);
        frames += piece.Frames;
    }
    if (frames == 0) return TFed::Nothing;

    lock.unlock();
    const snd_pcm_sframes_t result = snd_pcm_writei(pcm_, staging_.data(), frames);
    lock.lock();
    if (result == -EAGAIN) return TFed::Nothing;  // no room yet
    if (result < 0) {
        Recover(static_cast<int>(result));
        return TFed::Recovered;
    }
    ledger_.Wrote(static_cast<std::uint64_t>(result));  // what the device did not take is gathered again
    return result > 0 ? TFed::Some : TFed::Nothing;
}

void TAlsaWaveOutDevice::Recover(int alsaError) {
    if (alsaError == -EPIPE) ++underruns_;  // ran dry with sound still to come
    if (alsaError == -EPIPE || alsaError == -ESTRPIPE || alsaError == -EINTR) {
        // Everything written before it ran dry has been heard.
        MeasurePlayed();
        RetirePlayed();
        if (const int err = snd_pcm_recover(pcm_, alsaError, 1); err < 0) Fail("ALSA cannot recover the stream", err);
        return;
    }
    Fail("ALSA stopped playing", alsaError);
}

bool TAlsaWaveOutDevice::StartIfPrepared() {
    // Less than the start threshold may have been written: start, or it would never play.
    if (snd_pcm_state(pcm_) != SND_PCM_STATE_PREPARED) return true;
    if (const int err = snd_pcm_start(pcm_); err < 0) {
        Fail("ALSA cannot start playing", err);
        return false;
    }
    return true;
}

void TAlsaWaveOutDevice::SleepUntilDue(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t inRing = ledger_.InRing();
    const bool unwritten = ledger_.Unwritten() > 0;
    const auto after = [this](std::uint64_t frames) { return std::chrono::microseconds(frames * 1'000'000 / rate_); };
    std::chrono::microseconds wait = LongestWait;
    // The oldest buffer is done once its last frame, already in the ring, has played.
    if (const auto due = ledger_.OldestDueIn()) wait = std::min(wait, after(*due) + DoneSlack);
    if (inRing > lowWater_) {
        wait = std::min(wait, after(inRing - lowWater_));  // time to top the ring up
    } else if (unwritten) {
        wait = std::min<std::chrono::microseconds>(wait, retryWait_);  // the device had no room
        retryWait_ = std::min<std::chrono::microseconds>(retryWait_ * 2, LongestRetryWait);
    } else {
        hungry_ = true;  // the ring runs low and holds all there is: the next buffer wakes us
    }
    wake_.wait_for(lock, wait, [this] { return RequestPending() || (hungry_ && ledger_.Unwritten() > 0); });
}

void TAlsaWaveOutDevice::ApplyPause() {
    if (pauseWanted_) {
        // What was heard before the pause is done with.
        MeasurePlayed();
        RetirePlayed();
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
            if (canPause_ && snd_pcm_pause(pcm_, 1) == 0) {
                hardwarePaused_ = true;
                ledger_.Held();
            } else {
                // Without a pause of its own the stream is stopped and later refed from the frame
                // the listener reached, so the position holds all the same.
                snd_pcm_drop(pcm_);
                snd_pcm_prepare(pcm_);
                ledger_.Dropped();
            }
        }
        pauseHeld_ = true;
        return;
    }
    if (hardwarePaused_ && snd_pcm_pause(pcm_, 0) < 0) {
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
        ledger_.Dropped();
    }
    hardwarePaused_ = false;
    pauseHeld_ = false;
}

void TAlsaWaveOutDevice::ReturnEverything() {
    ledger_.ReturnAll();
    queue_.ReturnAll();
}

void TAlsaWaveOutDevice::Fail(const std::string& what, int alsaError) {
    // The buffers come back unplayed so the caller's ring can wind down; later writes are refused.
    failed_ = true;
    failure_ = AlsaFailureDetail(what + " on \"" + name_ + "\"", alsaError);
    snd_pcm_drop(pcm_);
    ReturnEverything();
}

}  // namespace tonkarel::audio
