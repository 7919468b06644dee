#pragma once
// The live engine: how a call gets on air. It streams the paging signal through the audio
// component, taking its calls from a feed (or its samples from a sample source), keys the
// transmitter on the stream's timeline, puts the TX delay's idle groups before the first call,
// follows the device's played buffers to say when each call was heard, and drains the device
// at the end. It neither prints nor exits: what happens goes to its listener, and how the run
// ended comes back as a result.
//
//   TOnAir engine(options, feed, listener);
//   TStopSignals stops(engine.Window(), TOnAir::StopMessage);  // the front-end's stop requests
//   const TOnAirResult result = engine.Run();
//
// Every way out that the front-end can see lets the key up first: a stop request, a suspend
// request (Ctrl-Z), the front-end's output failing; a key whose unkey fails for good ends the run
// with "the transmitter may still be keyed: ...".
//
// Everything runs on the thread that calls Run, which pumps the window messages that carry the
// device's notifications, the feed's arrivals and the stop requests.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AudioIO/WaveOut.h"
#include "keying/KeyControl.h"
#include "keying/KeyLine.h"
#include "onair/CallFeed.h"
#include "onair/SampleSource.h"
#include "onair/StreamKeying.h"
#include "platform/WindowMessages.h"
#include "signal/Amplitude.h"
#include "signal/PlayedTimeline.h"

namespace tonkarel::onair {

struct TOnAirOptions {
    std::uint32_t DeviceId = audio::WAVE_MAPPER;
    std::uint8_t Amplitude = signal::DefaultAmplitude;
    // How the transmitter is keyed, and when: keyed before the stream (or, in calls mode, before
    // each lead-in), unkeyed the tail after the last sample has been played.
    keying::TKeyLine Ptt = keying::TNoKeyLine{};
    keying::TKeyTiming Keying;
    std::size_t LeadIn = 1;  // idle groups before the first call (at least the TX delay's when keyed)
    std::size_t Tail = 1;    // idle groups after the last call before a feed that has ended finishes
    // Start only once the feed is ready to (see TCallFeed::ReadyToStart), so that the stream is
    // the same however fast its calls arrive.
    bool StartWhenFeedReady = false;
    // A stop lets the call being sent finish, with the tail after it, before the device drains,
    // as a station's does; a second stop still cuts the sound off at once.
    bool FinishCallOnStop = false;
    // How long the transmitter takes to put on air what it is given: a call with an instant is
    // played this much earlier.
    std::chrono::milliseconds TxOffset{0};
};

// What the engine tells its front-end while it runs, on the engine's thread.
class TOnAirListener {
public:
    virtual ~TOnAirListener() = default;
    // A call taken from the feed went on air or was wholly played, as the device reports its
    // buffers played; the timeline's ids count the calls taken, 0 being the first.
    virtual void Heard(const signal::TTimelineEvent& event) { (void)event; }
    // The transmitter was keyed (true) or released.
    virtual void KeyChanged(bool keyed) { (void)keyed; }
    // A failure of the device, the key or the engine, as it happens. The first one ends the run
    // and is the result's Failure; `first` says whether this is it.
    virtual void Failed(std::string_view text, bool first) {
        (void)text;
        (void)first;
    }
};

// How a run ended.
struct TOnAirResult {
    // The key or the device could not be opened or started: nothing was sent, and Failure says why.
    bool NotStarted = false;
    // The first failure of the device, the key or the engine; nothing when all went well.
    std::optional<std::string> Failure;
    // The device closed by itself or failed while streaming (Failure has its text).
    bool DeviceLost = false;
    // A second stop request cut the sound off at the device; StopSignal is the last request's number.
    bool CutOff = false;
    int StopSignal = 0;
    // Calls not wholly played: those taken and cut off or never heard, then those still queued.
    std::vector<std::string> Unsent;
    // Times the device ran dry while streaming.
    std::uint64_t Underruns = 0;
    // The feed's own problem (see TCallFeed::Problem).
    std::optional<TFeedProblem> FeedProblem;
    // What of the feed's input was never taken in, when the run ended before the feed did (see
    // TCallFeed::Untaken).
    std::optional<std::string> Untaken;
};

// What the engine does while it waits for the next message, for at most the time given
// (platform::WaitForMessage; a test plays the simulated device's buffers instead).
using TOnAirWait = std::function<void(std::chrono::milliseconds longest)>;

class TOnAir {
public:
    // The stop request message of Window(): wParam is the signal's number, or 0.
    static constexpr platform::UINT StopMessage = 0x8002;
    // A suspend request (Ctrl-Z): the key comes up, then the suspend of UseSuspend runs; once it
    // returns, a run that was keyed keys again behind the TX delay.
    static constexpr platform::UINT SuspendMessage = 0x8003;

    // Calls from `feed`; the feed and the listener must outlive the engine.
    TOnAir(const TOnAirOptions& options, TCallFeed& feed, TOnAirListener& listener);
    // Samples from `samples` instead of the call generator: no lead-in, no calls; the run ends
    // once the source has ended and its last buffer has been played.
    TOnAir(const TOnAirOptions& options, TSampleSource& samples, TOnAirListener& listener);
    ~TOnAir();
    TOnAir(const TOnAir&) = delete;
    TOnAir& operator=(const TOnAir&) = delete;

    // Where stop requests go (StopMessage), from any thread: the first lets the stream end (with
    // the call on air finished when FinishCallOnStop), a second cuts the sound off.
    platform::HWND Window() const;

    // Sends until the feed has ended, its last call with the tail has been handed to the device
    // and played, or until a stop request; then lets the device drain and close and the key come
    // up after its tail. Run once.
    TOnAirResult Run();

    // A failure of the front-end's own, such as an entry its feed had to reject: it ends the run
    // as the engine's own failures do.
    void Fail(std::string text);

    // Before Run: what a suspend request does once the key is up (stop the process until it is
    // continued); without it the key comes up and goes down again behind the TX delay.
    void UseSuspend(std::function<void()> suspend);
    // Before Run: asked after every message whether the front-end's output has failed (its
    // reader went away); the first time it has, that is a stop request with signal number
    // `signalNumber`.
    void StopOnOutputFailure(std::function<bool()> failed, int signalNumber);

    // For tests, before Run: how the key is opened, and how the engine waits.
    void UseKeyOpener(TKeyOpener open);
    void UseWait(TOnAirWait wait);

private:
    class TEngine;
    std::unique_ptr<TCallFeed> noCalls_;  // the feed of a sample source
    std::unique_ptr<TEngine> engine_;
};

}  // namespace tonkarel::onair
