#pragma once
// One playback stream on a sound server (libpulse) behind a wave-out handle.
//
// Each open device has a connection and a stream of its own, served by libpulse's threaded main
// loop (one thread per device). A written buffer goes to the server at once; the server is asked
// for a latency that fits the component's ring (TargetLatency), so it asks for more about once a
// buffer. A buffer is returned (WHDR_DONE, MM_WOM_DONE), oldest first, once the server's timing
// information says its last frame has been played: a timer is set for when the oldest is due.
// The stream starts only once the first buffers are in (the server's prebuffer, or a trigger
// shortly after the last write when less was written), so the first sound is not cut.
//
// Locking: the main loop's own lock guards everything here. The API's calls take it; libpulse's
// callbacks run with it held. Under it nothing waits but Open, Reset and Close, each for an
// answer of the server (or its loss). Notifications are posted from libpulse's thread; nothing
// here calls into the component.

#include "AudioIO/WaveOutDevice.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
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
    void WaitForStream();

    // Under the main loop's lock.
    std::uint64_t PlayedBytes();
    void RetirePlayed();
    void ScheduleRetire();
    void ScheduleStart();
    void SendQueued();
    void Fail(const std::string& what);
    std::uint64_t Bytes(const WAVEHDR* header) const;

    static void OnContextState(pa_context* context, void* self);
    static void OnStreamState(pa_stream* stream, void* self);
    static void OnTiming(pa_stream* stream, void* self);
    static void OnUnderflow(pa_stream* stream, void* self);
    static void OnStarted(pa_stream* stream, void* self);
    static void OnRetireTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);
    static void OnStartTimer(pa_mainloop_api*, pa_time_event*, const timeval*, void* self);

    const WAVEFORMATEX format_;
    const std::uint64_t sendAhead_;  // bytes
    const std::optional<std::string> sink_;
    std::atomic<std::uint64_t>& underruns_;
    TWaveOutQueue queue_;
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
    std::uint64_t accepted_ = 0;  // of every buffer written to this device
    std::uint64_t retireAt_ = 0;  // the position the retire timer waits for
    bool retireArmed_ = false;
    std::uint64_t nextTimingCheck_ = 0;
    bool paused_ = false;
    bool started_ = false;  // the server plays the stream (not waiting for its prebuffer)
    bool ranDry_ = false;   // the server ran out of sound since it last started
    bool closed_ = false;
    bool failed_ = false;
    std::string failure_;
};

}  // namespace tonkarel::audio
