#pragma once
// One playback stream on a sound server (libpulse) behind a wave-out handle.
//
// Each open device has a connection and a stream of its own, served by libpulse's threaded main
// loop (one thread per device). Buffers go to the server whole and in order. A buffer is returned
// (WHDR_DONE, MM_WOM_DONE), oldest first, once the server's timing information says its last frame
// has been played: a timer is set for when the oldest is due. The stream starts only once the
// first buffers are in (the server's prebuffer, or a trigger shortly after the last write when
// less was written), so the first sound is not cut.
//
// Wake-ups: libpulse's thread wakes about twice per buffer: its timer (the oldest buffer done,
// and the buffer written since sent along), and the server giving back the shared memory of a
// buffer it has played; the server's requests for more come every one and a half buffers
// (RequestSize). A buffer written while the server holds plenty waits for the next wake-up instead
// of causing one. Done notifications are posted after the queue's lock is let go, so the
// component's thread, woken by them, does not wait for this one to refill and write.
//
// Locking, in this order: the main loop's own lock, then queueLock_. The main loop's lock guards
// the stream and the positions; libpulse's callbacks run with it held, and the API's calls but
// Write, PrepareHeader and UnprepareHeader take it. queueLock_ guards the queue of written buffers
// (and their header flags), what has been accepted, and the estimate Write decides by; it is held
// only for a few steps, never while waiting. Whether the device is closed or failed changes under
// both locks, so either is enough to read it. Write takes
// the main loop's lock only when its buffer is to go to the server at once. Under the main loop's
// lock nothing waits but Open, Reset and Close, each for an answer of the server (or its loss).
// Notifications are posted from libpulse's thread (or the caller's, for Reset); nothing here
// calls into the component.

#include "AudioIO/WaveOutDevice.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_operation;
struct pa_mainloop_api;
struct timeval;

namespace tonkarel::audio {

class TPulseWaveOutDevice {
public:
    // Opens a stream to `sink` (the server's default without one) for the checked format. No
    // server to be reached gives MMSYSERR_NODRIVER; other failures their result; each sets the
    // failure detail and leaves `device` empty.
    static MMRESULT Open(std::unique_ptr<TPulseWaveOutDevice>& device, HWAVEOUT handle,
                         const std::optional<std::string>& sink, const WAVEFORMATEX& format, DWORD_PTR dwCallback,
                         DWORD fdwOpen, std::atomic<std::uint64_t>& underruns);

    ~TPulseWaveOutDevice();  // stops at once, without notifications
    TPulseWaveOutDevice(const TPulseWaveOutDevice&) = delete;
    TPulseWaveOutDevice& operator=(const TPulseWaveOutDevice&) = delete;

    MMRESULT PrepareHeader(WAVEHDR* header, UINT headerSize);
    MMRESULT UnprepareHeader(WAVEHDR* header, UINT headerSize);
    MMRESULT Write(WAVEHDR* header, UINT headerSize);
    MMRESULT Pause();
    // The byte leaving the server now, from its timing (interpolated since its last report).
    MMRESULT Heard(TWaveOutHeard* heard);
    MMRESULT Restart();
    MMRESULT Reset();
    MMRESULT Close();

private:
    TPulseWaveOutDevice(HWAVEOUT handle, DWORD_PTR dwCallback, DWORD fdwOpen, const WAVEFORMATEX& format,
                        std::optional<std::string> sink, std::atomic<std::uint64_t>& underruns);

    MMRESULT Connect();
    MMRESULT CreateStream();
    void DropStream();
    void Shutdown();

    // Under the main loop's lock (each takes queueLock_ itself where it needs it).
    std::uint64_t PlayedBytes();
    std::uint64_t ServerHeard();  // by the server's last report and the clock since, unchecked
    void AskTiming();
    bool OldestPlayed();
    void RetirePlayed();
    void ReturnAll();
    void ScheduleRetire();
    void ScheduleStart();
    void DrainServer();
    void CancelDrain();
    void SendQueued();
    void Fail(const std::string& what);
    void UpdateSendEstimate();  // also under queueLock_
    std::uint64_t Bytes(const WAVEHDR* header) const;
    // Under queueLock_: what the server holds of what was written, by the last estimate.
    bool SendAtOnce() const;

    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnMoved(pa_stream* stream, void* self);
    static void OnSuspended(pa_stream* stream, void* self);
    static void OnTiming(pa_stream* stream, void* self);
    static void OnUnderflow(pa_stream* stream, void* self);
    static void OnStarted(pa_stream* stream, void* self);
    static void OnDrained(pa_stream* stream, int success, void* self);
    static void OnRetireTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);
    static void OnStartTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);

    const WAVEFORMATEX format_;
    const std::uint64_t sendAhead_;  // bytes
    const std::optional<std::string> sink_;
    std::atomic<std::uint64_t>& underruns_;
    std::mutex queueLock_;
    TWaveOutQueue queue_;
    std::uint64_t accepted_ = 0;  // bytes of every buffer written to this stream
    // What the server held of the written sound when last looked at, and whether that falls as
    // time goes by (the stream plays); a stream that has not started takes every buffer at once.
    bool startPending_ = true;
    std::uint64_t heldBytes_ = 0;
    std::uint64_t heldAt_ = 0;  // pa_rtclock_now()
    bool heldDrains_ = false;
    bool ranDry_ = false;  // the server ran out of sound since it last started
    bool closed_ = false;
    bool failed_ = false;
    std::string failure_;

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* retireTimer_ = nullptr;
    pa_time_event* startTimer_ = nullptr;
    // Byte positions in the current stream: handed to the server, of the buffers returned, and
    // the most the server has said was played. Buffers are handed to the server in order, whole.
    std::uint64_t written_ = 0;
    std::uint64_t returned_ = 0;
    std::uint64_t played_ = 0;
    // A drain asked of the server when it ran dry: what it then held is confirmed read (played into
    // the sink) when it answers, or when the drain takes longer than its bound.
    pa_operation* drain_ = nullptr;
    std::uint64_t drainTarget_ = 0;
    std::uint64_t drainDeadline_ = 0;  // pa_rtclock_now()
    std::uint64_t confirmedRead_ = 0;
    std::uint64_t retireAt_ = 0;  // the position the retire timer waits for
    bool retireArmed_ = false;
    std::uint64_t nextTimingCheck_ = 0;
    // The server's answers about its timing: when the one not yet answered was asked (0: none),
    // and what had been heard by the last answer, which the clock never runs more than the
    // largest buffer ahead of.
    std::uint64_t timingAskedAt_ = 0;
    std::uint64_t reportedHeard_ = 0;
    std::atomic<std::uint64_t> largestBuffer_ = 0;
    bool paused_ = false;
    bool started_ = false;        // the server plays the stream (not waiting for its prebuffer)
    bool corkedForStart_ = true;  // held until the first buffers are in
};

}  // namespace tonkarel::audio
