// What a sound-server stream has played: the server's timing information and libpulse's
// interpolated clock, the drain at the end of a stream, and the buffers returned (MM_WOM_DONE)
// once heard; the writes that go along with the wake-ups. All of it runs under the main loop's
// lock, most on libpulse's thread.

#include "AudioIO/PulseWaveOutDevice.h"

#include "AudioIO/PulseCalls.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <vector>

namespace tonkarel::audio {
namespace {

// After a write, how long a stream not yet playing waits for more before it is started with what
// it has: the component writes its whole ring at once, and a stream let go with only part of it
// loses its start on a sink that rewinds. With less than the server's prebuffer (a short stream,
// or more after running dry) it is started by a drain.
constexpr pa_usec_t StartDelay = 20 * PA_USEC_PER_MSEC;
// A buffer's last frame is looked for this long after it is due, so that a clock a little behind
// does not cost a second wake-up.
constexpr pa_usec_t RetireTimerSlack = 10 * PA_USEC_PER_MSEC;
constexpr pa_usec_t ShortestWait = 1 * PA_USEC_PER_MSEC;
// How often the interpolated clock is set right by the server's own timing information.
constexpr pa_usec_t TimingCheckInterval = 2 * PA_USEC_PER_SEC;
// A server that leaves a question about its timing unanswered for this long has stopped: the
// stream has failed.
constexpr pa_usec_t SilenceBound = 1 * PA_USEC_PER_SEC;
// How much longer than the sound it held a drain may take before what it held counts as read.
constexpr pa_usec_t DrainBound = 3 * PA_USEC_PER_SEC;

}  // namespace

// --- under the main loop's lock

std::uint64_t TPulseWaveOutDevice::Bytes(const WAVEHDR* header) const {
    return header->dwBufferLength / format_.nBlockAlign * format_.nBlockAlign;
}

void TPulseWaveOutDevice::SendQueued() {
    bool refused = false;
    {
        const std::lock_guard lock(queueLock_);
        std::uint64_t start = returned_;
        for (std::size_t i = 0; i < queue_.Size() && written_ < accepted_ && !refused; ++i) {
            const WAVEHDR* header = queue_.At(i);
            const std::uint64_t end = start + Bytes(header);
            if (end > written_) {
                const std::uint64_t from = written_ - start;
                refused =
                    pa_stream_write(stream_, header->lpData + from, end - written_, nullptr, 0, PA_SEEK_RELATIVE) < 0;
                if (!refused) written_ = end;
            }
            start = end;
        }
    }
    if (refused) {
        Fail("the sound server refused the sound (" + ServerError(context_) + ")");
        return;
    }
    if (!started_) ScheduleStart();
    UpdateSendEstimate();
}

std::uint64_t TPulseWaveOutDevice::ServerHeard() {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing == nullptr || timing->read_index_corrupt) return played_;
    const pa_sample_spec* sampleFormat = pa_stream_get_sample_spec(stream_);
    if (timing->playing != 0) {
        pa_usec_t usec = 0;
        if (pa_stream_get_time(stream_, &usec) < 0) return played_;
        return pa_usec_to_bytes(usec, sampleFormat);
    }
    // The server reads nothing more (it ran dry, or waits to start): what it has read leaves the
    // sink within the sink's latency of the report. A server may keep the last few bytes of a
    // stream that ran dry (PipeWire keeps less than its quantum), and count them as unread until
    // its drain plays them out.
    const std::uint64_t reported = timing->read_index > 0 ? static_cast<std::uint64_t>(timing->read_index) : 0;
    const std::uint64_t read = std::max(reported, confirmedRead_);
    const pa_usec_t age = pa_timeval_age(&timing->timestamp);
    const std::uint64_t left = timing->sink_usec > age ? pa_usec_to_bytes(timing->sink_usec - age, sampleFormat) : 0;
    return read > left ? read - left : 0;
}

std::uint64_t TPulseWaveOutDevice::PlayedBytes() {
    if (stream_ == nullptr || paused_) return played_;
    std::uint64_t heard = std::min(ServerHeard(), written_);
    // The clock runs on without the server: never more than a buffer past what its last report
    // showed, so that a server that hangs does not have its sound counted as heard.
    heard = std::min(heard, reportedHeard_ + largestBuffer_);
    // The last byte written counts as heard only once the server has confirmed that it read it all
    // (a drain): a server may hold the end of a stream back, unplayed, while its clock runs on.
    if (heard == written_ && confirmedRead_ < written_ && written_ > 0) heard = written_ - 1;
    played_ = std::max(played_, heard);
    return played_;
}

void TPulseWaveOutDevice::AskTiming() {
    if (stream_ == nullptr) return;
    if (timingAskedAt_ == 0) timingAskedAt_ = pa_rtclock_now();
    Forget(pa_stream_update_timing_info(stream_, nullptr, nullptr));
}

bool TPulseWaveOutDevice::OldestPlayed() {
    const std::uint64_t heard = PlayedBytes();
    const std::lock_guard lock(queueLock_);
    return !queue_.Empty() && returned_ + Bytes(queue_.At(0)) <= heard;
}

void TPulseWaveOutDevice::RetirePlayed() {
    const std::uint64_t heard = PlayedBytes();
    std::vector<WAVEHDR*> done;
    {
        const std::lock_guard lock(queueLock_);
        while (!queue_.Empty() && returned_ + Bytes(queue_.At(0)) <= heard) {
            returned_ += Bytes(queue_.At(0));
            done.push_back(queue_.TakeOldest());
        }
    }
    for (WAVEHDR* header : done) queue_.NotifyDone(header);
}

void TPulseWaveOutDevice::ReturnAll() {
    std::vector<WAVEHDR*> done;
    {
        const std::lock_guard lock(queueLock_);
        while (!queue_.Empty()) done.push_back(queue_.TakeOldest());
        accepted_ = 0;
    }
    written_ = returned_ = played_ = confirmedRead_ = reportedHeard_ = 0;
    for (WAVEHDR* header : done) queue_.NotifyDone(header);
}

void TPulseWaveOutDevice::ScheduleRetire() {
    if (retireTimer_ == nullptr) return;
    std::optional<std::uint64_t> due;
    bool lastBuffer = false;
    {
        const std::lock_guard lock(queueLock_);
        if (!queue_.Empty()) due = returned_ + Bytes(queue_.At(0));
        lastBuffer = started_ && queue_.Size() == 1 && written_ == accepted_;
    }
    if (!due || paused_ || failed_ || stream_ == nullptr) {
        if (retireArmed_) pa_context_rttime_restart(context_, retireTimer_, PA_USEC_INVALID);
        retireArmed_ = false;
        return;
    }
    // The server holds the last buffer written and no more: it is asked to drain while it still
    // plays, as a server that has run dry may keep the last bytes of a stream back, unplayed.
    if (lastBuffer) DrainServer();
    // A buffer written behind the oldest changes nothing: the timer stays as it is.
    if (*due == retireAt_ && retireArmed_) return;
    retireAt_ = *due;
    retireArmed_ = true;
    // All written has been played but for what the server has yet to confirm: the drain's answer
    // retires the rest, and the timer stands by for the drain's bound.
    if (*due == written_ && played_ + 1 >= written_ && drain_ != nullptr) {
        pa_context_rttime_restart(context_, retireTimer_, drainDeadline_);
        return;
    }
    const std::uint64_t ahead = *due > played_ ? *due - played_ : 0;
    const pa_usec_t wait = std::max(pa_bytes_to_usec(ahead, pa_stream_get_sample_spec(stream_)), ShortestWait);
    pa_context_rttime_restart(context_, retireTimer_, pa_rtclock_now() + wait + RetireTimerSlack);
}

void TPulseWaveOutDevice::UpdateSendEstimate() {
    const bool playing = stream_ != nullptr && started_ && !paused_ && !failed_;
    const std::uint64_t held = written_ - std::min(PlayedBytes(), written_);
    const std::lock_guard lock(queueLock_);
    startPending_ = stream_ != nullptr && !started_;
    heldBytes_ = held;
    heldAt_ = pa_rtclock_now();
    heldDrains_ = playing;
}

bool TPulseWaveOutDevice::SendAtOnce() const {
    if (startPending_) return true;
    std::uint64_t held = heldBytes_;
    if (heldDrains_) {
        const std::uint64_t since = pa_rtclock_now() - heldAt_;
        const std::uint64_t drained = since * format_.nAvgBytesPerSec / PA_USEC_PER_SEC;
        held = held > drained ? held - drained : 0;
    }
    return held < sendAhead_;
}

void TPulseWaveOutDevice::ScheduleStart() {
    if (startTimer_ != nullptr) pa_context_rttime_restart(context_, startTimer_, pa_rtclock_now() + StartDelay);
}

void TPulseWaveOutDevice::DrainServer() {
    if (drain_ != nullptr || stream_ == nullptr || paused_ || failed_ || written_ <= confirmedRead_) return;
    drainTarget_ = written_;
    // What the stream holds, and the sink ahead of it: an idle sink that rewinds may have rendered
    // a second or two of silence ahead, and plays a drained stream after that.
    pa_usec_t held = pa_bytes_to_usec(written_ - played_, pa_stream_get_sample_spec(stream_));
    if (const pa_timing_info* timing = pa_stream_get_timing_info(stream_); timing != nullptr) held += timing->sink_usec;
    drainDeadline_ = pa_rtclock_now() + held + DrainBound;
    drain_ = pa_stream_drain(stream_, &OnDrained, this);
}

void TPulseWaveOutDevice::CancelDrain() {
    if (drain_ == nullptr) return;
    pa_operation_cancel(drain_);
    pa_operation_unref(drain_);
    drain_ = nullptr;
}

void TPulseWaveOutDevice::OnTiming(pa_stream*, void* self) {
    auto& device = *static_cast<TPulseWaveOutDevice*>(self);
    device.timingAskedAt_ = 0;
    device.reportedHeard_ = std::max(device.reportedHeard_, device.ServerHeard());
    // What was written goes first, so that the buffers returned find this thread done.
    device.SendQueued();
    device.RetirePlayed();
    device.ScheduleRetire();
}

void TPulseWaveOutDevice::OnUnderflow(pa_stream*, void* self) {
    auto& device = *static_cast<TPulseWaveOutDevice*>(self);
    device.started_ = false;
    {
        const std::lock_guard lock(device.queueLock_);
        device.ranDry_ = true;
    }
    device.UpdateSendEstimate();
    // What the sink still holds plays out within its latency: the answer says how long. A server
    // that holds back the last bytes plays them out when asked to drain.
    device.AskTiming();
    device.DrainServer();
}

void TPulseWaveOutDevice::OnDrained(pa_stream*, int success, void* self) {
    auto& device = *static_cast<TPulseWaveOutDevice*>(self);
    if (device.drain_ == nullptr) return;
    pa_operation_unref(device.drain_);
    device.drain_ = nullptr;
    if (success == 0) return;
    device.confirmedRead_ = std::max(device.confirmedRead_, device.drainTarget_);
    // What the sink still holds of it: the answer says, and retires what has been heard.
    device.AskTiming();
    device.retireArmed_ = false;  // it stood by for the drain's bound
    device.RetirePlayed();
    device.ScheduleRetire();
}

void TPulseWaveOutDevice::OnStarted(pa_stream*, void* self) {
    auto& device = *static_cast<TPulseWaveOutDevice*>(self);
    device.started_ = true;
    device.UpdateSendEstimate();
    // The clock runs from here: its first reading comes from the server.
    device.AskTiming();
}

void TPulseWaveOutDevice::OnRetireTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    auto& device = *static_cast<TPulseWaveOutDevice*>(self);
    device.retireArmed_ = false;
    // A drain that takes too long: what the server held counts as played into the sink.
    if (device.drain_ != nullptr && pa_rtclock_now() >= device.drainDeadline_) {
        device.CancelDrain();
        device.confirmedRead_ = std::max(device.confirmedRead_, device.drainTarget_);
    }
    const pa_usec_t now = pa_rtclock_now();
    if (device.timingAskedAt_ != 0 && now >= device.timingAskedAt_ + SilenceBound) {
        device.Fail("the sound server stopped answering for over a second");
        return;
    }
    const bool due = device.OldestPlayed();
    // The local clock's estimate is checked against the server's now and then, and whenever it
    // says the oldest buffer is not done yet; the answer retires it (OnTiming). Should no answer
    // come, the timer looks again when the server has been silent too long.
    if (device.stream_ != nullptr && (!due || now >= device.nextTimingCheck_)) {
        device.nextTimingCheck_ = now + TimingCheckInterval;
        device.AskTiming();
        if (!due) {
            pa_context_rttime_restart(device.context_, device.retireTimer_, device.timingAskedAt_ + SilenceBound);
            return;
        }
    }
    // What was written goes first, so that the buffers returned find this thread done.
    device.SendQueued();
    device.RetirePlayed();
    device.ScheduleRetire();
}

void TPulseWaveOutDevice::OnStartTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    auto& device = *static_cast<TPulseWaveOutDevice*>(self);
    if (device.started_ || device.paused_ || device.failed_ || device.stream_ == nullptr || device.written_ == 0)
        return;
    // The first buffers are in: the stream plays from here, whole, as a player's does that has
    // written its start before it lets the server play.
    if (device.corkedForStart_) {
        device.corkedForStart_ = false;
        Forget(pa_stream_cork(device.stream_, 0, nullptr, nullptr));
    }
    const pa_buffer_attr* attributes = pa_stream_get_buffer_attr(device.stream_);
    const std::uint64_t queued = device.written_ - std::min(device.PlayedBytes(), device.written_);
    if (attributes != nullptr && queued >= attributes->prebuf) return;
    // Less than the prebuffer (a short sound, or more after running dry) plays when drained.
    device.DrainServer();
}

}  // namespace tonkarel::audio
