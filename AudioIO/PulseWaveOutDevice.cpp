// One sound-server stream behind a wave-out handle, on libpulse's threaded main loop.

#include "AudioIO/PulseWaveOutDevice.h"

#include "AudioIO/PulseEnded.h"
#include "AudioIO/PulseServer.h"
#include "AudioIO/WaveOutDriver.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <vector>

namespace tonkarel::audio {
namespace {

// The whole latency the server is asked for: the component's ring of four 186 ms buffers, which
// is all that is ever written ahead.
constexpr pa_usec_t TargetLatency = 744 * PA_USEC_PER_MSEC;
// The server asks for more each time it has read this much, however much it holds, and every
// request wakes us: one and a half buffers, so it asks two times in three buffers. Of the target
// the server keeps (744 - 2 * 279) / 2 = 93 ms in the sink.
constexpr pa_usec_t RequestSize = 279 * PA_USEC_PER_MSEC;
// Sound the server holds ahead of the listener below which a written buffer is sent at once.
constexpr pa_usec_t SendAheadTime = 400 * PA_USEC_PER_MSEC;
// After a write, how long the stream waits for more before it is started with what it has, when
// that is less than the server's prebuffer (a short stream, or the first buffer after running
// dry). A stream that has its prebuffer starts by itself: starting it early as well cuts the
// start of its sound on the sink's monitor.
constexpr pa_usec_t StartDelay = 5 * PA_USEC_PER_MSEC;
// A buffer's last frame is looked for this long after it is due, so that a clock a little behind
// does not cost a second wake-up.
constexpr pa_usec_t RetireTimerSlack = 10 * PA_USEC_PER_MSEC;
constexpr pa_usec_t ShortestWait = 1 * PA_USEC_PER_MSEC;
// How often the interpolated clock is set right by the server's own timing information.
constexpr pa_usec_t TimingCheckInterval = 2 * PA_USEC_PER_SEC;
// How much longer than the sound it held a drain may take before what it held counts as read.
constexpr pa_usec_t DrainBound = 3 * PA_USEC_PER_SEC;

std::string ServerError(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

void Forget(pa_operation* operation) {
    if (operation != nullptr) pa_operation_unref(operation);
}

std::string SinkText(const std::optional<std::string>& sink) {
    return sink ? "sink \"" + *sink + "\"" : "the default sink";
}

}  // namespace

MMRESULT TPulseWaveOutDevice::Open(std::unique_ptr<TPulseWaveOutDevice>& device, HWAVEOUT handle,
                                   const std::optional<std::string>& sink, const WAVEFORMATEX& format,
                                   DWORD_PTR dwCallback, DWORD fdwOpen, std::atomic<std::uint64_t>& underruns) {
    std::unique_ptr<TPulseWaveOutDevice> opened(
        new TPulseWaveOutDevice(handle, dwCallback, fdwOpen, format, sink, underruns));
    if (const MMRESULT result = opened->Connect(); result != MMSYSERR_NOERROR) return result;
    opened->queue_.NotifyOpen();
    device = std::move(opened);
    return MMSYSERR_NOERROR;
}

TPulseWaveOutDevice::TPulseWaveOutDevice(HWAVEOUT handle, DWORD_PTR dwCallback, DWORD fdwOpen,
                                         const WAVEFORMATEX& format, std::optional<std::string> sink,
                                         std::atomic<std::uint64_t>& underruns)
    : format_(format),
      sendAhead_(std::uint64_t{format.nAvgBytesPerSec} * SendAheadTime / PA_USEC_PER_SEC),
      sink_(std::move(sink)),
      underruns_(underruns),
      queue_(handle, dwCallback, fdwOpen) {}

TPulseWaveOutDevice::~TPulseWaveOutDevice() { Shutdown(); }

MMRESULT TPulseWaveOutDevice::Connect() {
    const auto noServer = [](const std::string& why) {
        SetWaveOutFailureDetail(MMSYSERR_NODRIVER, "no sound server answers (" + why + ")");
        return MMSYSERR_NODRIVER;
    };
    loop_ = pa_threaded_mainloop_new();
    if (loop_ == nullptr) return noServer("cannot start a connection");
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), PulseClientName);
    if (context_ == nullptr) return noServer("cannot start a connection");
    pa_context_set_state_callback(context_, &OnContextState, this);
    // A server is used when there is one; none is started for us.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return noServer(ServerError(context_));
    pa_threaded_mainloop_lock(loop_);
    if (pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_unlock(loop_);
        return noServer("cannot start a connection");
    }
    pa_context_state_t state;
    while ((state = pa_context_get_state(context_)) != PA_CONTEXT_READY && !Ended(state)) {
        pa_threaded_mainloop_wait(loop_);
    }
    if (state != PA_CONTEXT_READY) {
        const std::string why = ServerError(context_);
        pa_threaded_mainloop_unlock(loop_);
        return noServer(why);
    }
    retireTimer_ = pa_context_rttime_new(context_, PA_USEC_INVALID, &OnRetireTimer, this);
    startTimer_ = pa_context_rttime_new(context_, PA_USEC_INVALID, &OnStartTimer, this);
    const MMRESULT result = CreateStream();
    pa_threaded_mainloop_unlock(loop_);
    return result;
}

MMRESULT TPulseWaveOutDevice::CreateStream() {
    pa_sample_spec sampleFormat{};
    sampleFormat.format = format_.wBitsPerSample == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    sampleFormat.rate = format_.nSamplesPerSec;
    sampleFormat.channels = static_cast<std::uint8_t>(format_.nChannels);
    pa_channel_map map{};
    pa_channel_map_init_auto(&map, sampleFormat.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(context_, PulseClientName, &sampleFormat, &map);
    if (stream_ == nullptr) {
        SetWaveOutFailureDetail(WAVERR_BADFORMAT,
                                "the sound server cannot take this format (" + ServerError(context_) + ")");
        return WAVERR_BADFORMAT;
    }
    pa_stream_set_state_callback(stream_, &OnStreamState, this);
    pa_stream_set_latency_update_callback(stream_, &OnTiming, this);
    pa_stream_set_underflow_callback(stream_, &OnUnderflow, this);
    pa_stream_set_started_callback(stream_, &OnStarted, this);

    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(TargetLatency, &sampleFormat));
    attributes.prebuf = static_cast<std::uint32_t>(-1);  // as much as the target: the first sound is whole
    attributes.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(RequestSize, &sampleFormat));
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    // The latency asked for is that of the whole way to the listener, so the sink does not hold
    // more than the ring could refill in time.
    int flags = PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY;
    if (paused_) flags |= PA_STREAM_START_CORKED;
    if (pa_stream_connect_playback(stream_, sink_ ? sink_->c_str() : nullptr, &attributes,
                                   static_cast<pa_stream_flags_t>(flags), nullptr, nullptr) < 0) {
        const std::string why = ServerError(context_);
        DropStream();
        SetWaveOutFailureDetail(MMSYSERR_ERROR,
                                "the sound server cannot play to " + SinkText(sink_) + " (" + why + ")");
        return MMSYSERR_ERROR;
    }
    pa_stream_state_t state;
    while ((state = pa_stream_get_state(stream_)) != PA_STREAM_READY && !Ended(state)) {
        pa_threaded_mainloop_wait(loop_);
    }
    if (state != PA_STREAM_READY) {
        const int error = pa_context_errno(context_);
        DropStream();
        const MMRESULT result = error == PA_ERR_NOENTITY ? MMSYSERR_BADDEVICEID : MMSYSERR_ERROR;
        SetWaveOutFailureDetail(result, error == PA_ERR_NOENTITY
                                            ? "the sound server has no " + SinkText(sink_)
                                            : "the sound server refused a stream to " + SinkText(sink_) + " (" +
                                                  std::string(pa_strerror(error)) + ")");
        return result;
    }
    written_ = returned_ = played_ = confirmedRead_ = 0;
    started_ = false;
    {
        const std::lock_guard lock(queueLock_);
        accepted_ = 0;
        ranDry_ = false;
    }
    UpdateSendEstimate();
    return MMSYSERR_NOERROR;
}

void TPulseWaveOutDevice::DropStream() {
    if (stream_ == nullptr) return;
    CancelDrain();
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_latency_update_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_started_callback(stream_, nullptr, nullptr);
    if (pa_stream_get_state(stream_) == PA_STREAM_READY) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void TPulseWaveOutDevice::Shutdown() {
    if (loop_ == nullptr) return;
    pa_threaded_mainloop_lock(loop_);
    DropStream();
    if (context_ != nullptr) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        for (pa_time_event** timer : {&retireTimer_, &startTimer_}) {
            if (*timer != nullptr) api->time_free(*timer);
            *timer = nullptr;
        }
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    if (context_ != nullptr) pa_context_unref(context_);
    context_ = nullptr;
    pa_threaded_mainloop_free(loop_);
    loop_ = nullptr;
}

// --- calls from the API's thread

MMRESULT TPulseWaveOutDevice::PrepareHeader(WAVEHDR* header, UINT headerSize) {
    const std::lock_guard lock(queueLock_);
    return PrepareWaveHeader(header, headerSize);
}

MMRESULT TPulseWaveOutDevice::UnprepareHeader(WAVEHDR* header, UINT headerSize) {
    const std::lock_guard lock(queueLock_);
    return UnprepareWaveHeader(header, headerSize);
}

MMRESULT TPulseWaveOutDevice::Write(WAVEHDR* header, UINT headerSize) {
    bool sendNow = false;
    {
        const std::lock_guard lock(queueLock_);
        if (closed_) return MMSYSERR_INVALHANDLE;
        if (failed_) {
            SetWaveOutFailureDetail(MMSYSERR_ERROR, failure_);
            return MMSYSERR_ERROR;
        }
        if (const MMRESULT result = queue_.Accept(header, headerSize); result != MMSYSERR_NOERROR) return result;
        // More after the server ran out: there was a gap in the sound.
        if (ranDry_) ++underruns_;
        ranDry_ = false;
        accepted_ += Bytes(header);
        // While the server holds plenty, the buffer waits for the next wake-up of libpulse's
        // thread (the oldest buffer coming due) instead of causing one.
        sendNow = SendAtOnce();
    }
    if (sendNow) {
        pa_threaded_mainloop_lock(loop_);
        if (!failed_ && stream_ != nullptr) {
            SendQueued();
            ScheduleRetire();
        }
        pa_threaded_mainloop_unlock(loop_);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT TPulseWaveOutDevice::Pause() {
    pa_threaded_mainloop_lock(loop_);
    if (!paused_ && stream_ != nullptr && !failed_) {
        RetirePlayed();
        Forget(pa_stream_cork(stream_, 1, nullptr, nullptr));
    }
    paused_ = true;
    UpdateSendEstimate();
    ScheduleRetire();
    pa_threaded_mainloop_unlock(loop_);
    return MMSYSERR_NOERROR;
}

MMRESULT TPulseWaveOutDevice::Restart() {
    pa_threaded_mainloop_lock(loop_);
    if (paused_ && stream_ != nullptr && !failed_) {
        Forget(pa_stream_cork(stream_, 0, nullptr, nullptr));
        if (!started_) ScheduleStart();
    }
    paused_ = false;
    UpdateSendEstimate();
    ScheduleRetire();
    pa_threaded_mainloop_unlock(loop_);
    return MMSYSERR_NOERROR;
}

MMRESULT TPulseWaveOutDevice::Reset() {
    pa_threaded_mainloop_lock(loop_);
    // A fresh stream: what the old one held is dropped, and positions start again from nothing.
    if (!failed_) DropStream();
    ReturnAll();
    if (!failed_ && CreateStream() != MMSYSERR_NOERROR) {
        const std::lock_guard lock(queueLock_);
        failed_ = true;
        failure_ = "the sound server refused a new stream after the reset (" + ServerError(context_) + ")";
    }
    ScheduleRetire();
    pa_threaded_mainloop_unlock(loop_);
    return MMSYSERR_NOERROR;
}

MMRESULT TPulseWaveOutDevice::Close() {
    pa_threaded_mainloop_lock(loop_);
    MMRESULT result = MMSYSERR_NOERROR;
    {
        const std::lock_guard lock(queueLock_);
        if (closed_) {
            result = MMSYSERR_INVALHANDLE;
        } else if (!queue_.Empty()) {
            result = WAVERR_STILLPLAYING;
        } else {
            closed_ = true;
        }
    }
    pa_threaded_mainloop_unlock(loop_);
    if (result != MMSYSERR_NOERROR) return result;
    // Every buffer has been played, so nothing is left to drain.
    Shutdown();
    queue_.NotifyClose();
    return MMSYSERR_NOERROR;
}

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

std::uint64_t TPulseWaveOutDevice::PlayedBytes() {
    if (stream_ == nullptr || paused_) return played_;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (timing == nullptr || timing->read_index_corrupt) return played_;
    const pa_sample_spec* sampleFormat = pa_stream_get_sample_spec(stream_);
    std::uint64_t heard = 0;
    if (timing->playing != 0) {
        pa_usec_t usec = 0;
        if (pa_stream_get_time(stream_, &usec) < 0) return played_;
        heard = pa_usec_to_bytes(usec, sampleFormat);
    } else {
        // The server reads nothing more (it ran dry, or waits to start): what it has read leaves
        // the sink within the sink's latency of the report.
        // A server may keep the last few bytes of a stream that ran dry (PipeWire keeps less than its
        // quantum), and count them as unread until its drain plays them out.
        const std::uint64_t reported = timing->read_index > 0 ? static_cast<std::uint64_t>(timing->read_index) : 0;
        const std::uint64_t read = std::max(reported, confirmedRead_);
        const pa_usec_t age = pa_timeval_age(&timing->timestamp);
        const std::uint64_t left =
            timing->sink_usec > age ? pa_usec_to_bytes(timing->sink_usec - age, sampleFormat) : 0;
        heard = read > left ? read - left : 0;
    }
    heard = std::min(heard, written_);
    // The last byte written counts as heard only once the server has confirmed that it read it all
    // (a drain): a server may hold the end of a stream back, unplayed, while its clock runs on.
    if (heard == written_ && confirmedRead_ < written_ && written_ > 0) heard = written_ - 1;
    played_ = std::max(played_, heard);
    return played_;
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
    written_ = returned_ = played_ = confirmedRead_ = 0;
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

void TPulseWaveOutDevice::Fail(const std::string& what) {
    // The buffers come back unplayed so the caller's ring can wind down; later writes are refused.
    {
        const std::lock_guard lock(queueLock_);
        failed_ = true;
        failure_ = what;
    }
    ReturnAll();
    UpdateSendEstimate();
    ScheduleRetire();
    if (startTimer_ != nullptr) pa_context_rttime_restart(context_, startTimer_, PA_USEC_INVALID);
}

// --- libpulse's thread, with the main loop's lock held

void TPulseWaveOutDevice::OnContextState(pa_context* context, void* self) {
    auto& device = *static_cast<TPulseWaveOutDevice*>(self);
    pa_threaded_mainloop_signal(device.loop_, 0);
    if (Ended(pa_context_get_state(context)) && device.stream_ != nullptr && !device.failed_) {
        device.Fail("the sound server went away while playing (" + ServerError(context) + ")");
    }
}

void TPulseWaveOutDevice::OnStreamState(pa_stream* stream, void* self) {
    auto& device = *static_cast<TPulseWaveOutDevice*>(self);
    pa_threaded_mainloop_signal(device.loop_, 0);
    if (!Ended(pa_stream_get_state(stream)) || device.failed_ || device.closed_) return;
    if (Ended(pa_context_get_state(device.context_))) {
        device.Fail("the sound server went away while playing (" + ServerError(device.context_) + ")");
    } else {
        device.Fail("the sound server ended the stream (" + ServerError(device.context_) + ")");
    }
}

void TPulseWaveOutDevice::OnTiming(pa_stream*, void* self) {
    auto& device = *static_cast<TPulseWaveOutDevice*>(self);
    // What was written goes first, so that the buffers returned find this thread done.
    device.SendQueued();
    device.RetirePlayed();
    device.ScheduleRetire();
}

void TPulseWaveOutDevice::OnUnderflow(pa_stream* stream, void* self) {
    auto& device = *static_cast<TPulseWaveOutDevice*>(self);
    device.started_ = false;
    {
        const std::lock_guard lock(device.queueLock_);
        device.ranDry_ = true;
    }
    device.UpdateSendEstimate();
    // What the sink still holds plays out within its latency: the answer says how long. A server
    // that holds back the last bytes plays them out when asked to drain.
    Forget(pa_stream_update_timing_info(stream, nullptr, nullptr));
    device.DrainServer();
}

void TPulseWaveOutDevice::OnDrained(pa_stream* stream, int success, void* self) {
    auto& device = *static_cast<TPulseWaveOutDevice*>(self);
    if (device.drain_ == nullptr) return;
    pa_operation_unref(device.drain_);
    device.drain_ = nullptr;
    if (success == 0) return;
    device.confirmedRead_ = std::max(device.confirmedRead_, device.drainTarget_);
    // What the sink still holds of it: the answer says, and retires what has been heard.
    Forget(pa_stream_update_timing_info(stream, nullptr, nullptr));
    device.retireArmed_ = false;  // it stood by for the drain's bound
    device.RetirePlayed();
    device.ScheduleRetire();
}

void TPulseWaveOutDevice::OnStarted(pa_stream* stream, void* self) {
    auto& device = *static_cast<TPulseWaveOutDevice*>(self);
    device.started_ = true;
    device.UpdateSendEstimate();
    // The clock runs from here: its first reading comes from the server.
    Forget(pa_stream_update_timing_info(stream, nullptr, nullptr));
}

void TPulseWaveOutDevice::OnRetireTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
    auto& device = *static_cast<TPulseWaveOutDevice*>(self);
    device.retireArmed_ = false;
    // A drain that takes too long: what the server held counts as played into the sink.
    if (device.drain_ != nullptr && pa_rtclock_now() >= device.drainDeadline_) {
        device.CancelDrain();
        device.confirmedRead_ = std::max(device.confirmedRead_, device.drainTarget_);
    }
    const bool due = device.OldestPlayed();
    // The local clock's estimate is checked against the server's now and then, and whenever it
    // says the oldest buffer is not done yet; the answer retires it (OnTiming).
    const pa_usec_t now = pa_rtclock_now();
    if (device.stream_ != nullptr && (!due || now >= device.nextTimingCheck_)) {
        device.nextTimingCheck_ = now + TimingCheckInterval;
        Forget(pa_stream_update_timing_info(device.stream_, nullptr, nullptr));
        if (!due) return;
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
    const pa_buffer_attr* attributes = pa_stream_get_buffer_attr(device.stream_);
    const std::uint64_t queued = device.written_ - std::min(device.PlayedBytes(), device.written_);
    if (attributes != nullptr && queued >= attributes->prebuf) return;
    // Started as a player starts a short sound, by draining it: a stream triggered while the sink
    // sleeps loses its start on a sink that rewinds.
    device.DrainServer();
}

}  // namespace tonkarel::audio
