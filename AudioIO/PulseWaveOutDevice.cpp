// One sound-server stream behind a wave-out handle, on libpulse's threaded main loop: the
// connection and the stream, and the calls of the wave-out API. What has been heard, and when a
// buffer is returned, is in PulseWaveOutPlayed.cpp.

#include "AudioIO/PulseWaveOutDevice.h"

#include "AudioIO/PulseCalls.h"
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

std::string SinkText(const std::optional<std::string>& sink) {
    return sink ? "sink \"" + *sink + "\"" : "the default sink";
}

// Whether the server has a sink of this name; asked and answered under the main loop's lock.
bool HasSink(pa_threaded_mainloop* loop, pa_context* context, const std::string& name) {
    struct TAnswer {
        pa_threaded_mainloop* Loop;
        bool Found = false;
    } answer{loop};
    const auto onSink = [](pa_context*, const pa_sink_info* sink, int, void* userdata) {
        auto& seen = *static_cast<TAnswer*>(userdata);
        if (sink != nullptr) seen.Found = true;
        pa_threaded_mainloop_signal(seen.Loop, 0);
    };
    pa_operation* asked = pa_context_get_sink_info_by_name(context, name.c_str(), onSink, &answer);
    if (asked == nullptr) return false;
    while (pa_operation_get_state(asked) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop);
    pa_operation_unref(asked);
    return answer.Found;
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
    pa_stream_set_moved_callback(stream_, &OnMoved, this);
    pa_stream_set_suspended_callback(stream_, &OnSuspended, this);
    // A sink asked for by name is looked for first: a server may refuse a stream to a sink it does
    // not have with a reason that does not say so, or play it somewhere else.
    const auto noSink = [this] {
        DropStream();
        SetWaveOutFailureDetail(MMSYSERR_BADDEVICEID, "the sound server has no " + SinkText(sink_) + " (" +
                                                          std::string(ListOutputsHint) + ")");
        return MMSYSERR_BADDEVICEID;
    };
    if (sink_ && !HasSink(loop_, context_, *sink_)) return noSink();

    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(TargetLatency, &sampleFormat));
    attributes.prebuf = static_cast<std::uint32_t>(-1);  // as much as the target: the first sound is whole
    attributes.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(RequestSize, &sampleFormat));
    attributes.fragsize = static_cast<std::uint32_t>(-1);
    // The latency asked for is that of the whole way to the listener, so the sink does not hold
    // more than the ring could refill in time.
    // Corked until the first buffers are in (the start timer uncorks it): a stream that starts from
    // its prebuffer while the rest is still being written loses its start on a sink that rewinds.
    const int flags = PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED;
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
    if (const char* playsTo = pa_stream_get_device_name(stream_); sink_ && (playsTo == nullptr || *sink_ != playsTo))
        return noSink();
    written_ = returned_ = played_ = confirmedRead_ = reportedHeard_ = 0;
    timingAskedAt_ = 0;
    started_ = false;
    corkedForStart_ = true;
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
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream_, nullptr, nullptr);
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
        if (Bytes(header) > largestBuffer_) largestBuffer_ = Bytes(header);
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

MMRESULT TPulseWaveOutDevice::Heard(TWaveOutHeard* heard) {
    pa_threaded_mainloop_lock(loop_);
    MMRESULT result = MMSYSERR_NOTSUPPORTED;
    // A fresh report of the server's position first: interpolating far from the last one drifts.
    if (stream_ != nullptr && !failed_) {
        pa_operation* update = pa_stream_update_timing_info(
            stream_,
            [](pa_stream*, int, void* loop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
            },
            loop_);
        while (update != nullptr && !failed_ && pa_operation_get_state(update) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop_);
        if (update != nullptr) pa_operation_unref(update);
    }
    const pa_timing_info* timing = stream_ != nullptr ? pa_stream_get_timing_info(stream_) : nullptr;
    pa_usec_t usec = 0;
    if (timing != nullptr && !timing->read_index_corrupt && timing->playing != 0 && !paused_ && !failed_ &&
        pa_stream_get_time(stream_, &usec) == 0) {
        heard->At = std::chrono::system_clock::now();
        heard->Bytes = pa_usec_to_bytes(usec, pa_stream_get_sample_spec(stream_));
        result = MMSYSERR_NOERROR;
    }
    pa_threaded_mainloop_unlock(loop_);
    return result;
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
        if (!corkedForStart_) Forget(pa_stream_cork(stream_, 0, nullptr, nullptr));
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
    // A caller waiting for an answer of the server (Heard) stops waiting for one that will not come.
    pa_threaded_mainloop_signal(loop_, 0);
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
        device.Fail("the sound server ended the stream to " + SinkText(device.sink_) + " (" +
                    ServerError(device.context_) + ")");
    }
}

// A stream left to the default sink follows the default wherever the server takes it; one to a
// sink named fails when it would be heard elsewhere, or not at all.
void TPulseWaveOutDevice::OnMoved(pa_stream* stream, void* self) {
    auto& device = *static_cast<TPulseWaveOutDevice*>(self);
    if (!device.sink_ || device.failed_ || device.closed_) return;
    const char* playsTo = pa_stream_get_device_name(stream);
    if (playsTo != nullptr && *device.sink_ == playsTo) return;
    device.Fail("the sound server moved the stream from " + SinkText(device.sink_) + " to sink \"" +
                (playsTo != nullptr ? playsTo : "?") + "\"");
}

void TPulseWaveOutDevice::OnSuspended(pa_stream* stream, void* self) {
    auto& device = *static_cast<TPulseWaveOutDevice*>(self);
    // A paused stream lets its sink go idle, and an idle sink may be suspended.
    if (!device.sink_ || device.failed_ || device.closed_ || device.paused_) return;
    if (pa_stream_is_suspended(stream) != 1) return;
    device.Fail("the sound server suspended " + SinkText(device.sink_));
}

}  // namespace tonkarel::audio
