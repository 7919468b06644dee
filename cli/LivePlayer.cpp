#include "cli/LivePlayer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "AudioIO/PagingOutputSettings.h"
#include "AudioIO/TAudioOut.h"
#include "cli/CliError.h"
#include "cli/InputCallFeed.h"
#include "cli/Notice.h"
#include "cli/PlayAnnouncement.h"
#include "cli/PlaySampleSource.h"
#include "cli/StopSignals.h"
#include "keying/KeyedCallSource.h"
#include "keying/TransmitterKey.h"
#include "platform/WindowMessages.h"
#include "signal/BufferFill.h"
#include "signal/PlayedTimeline.h"
#include "signal/ToneGroups.h"

namespace tonkarel::cli {
namespace {

// The player's own messages, above the numbers the platform uses.
constexpr platform::UINT InputMessage = 0x8001;  // the call feed has calls waiting, or has ended
constexpr platform::UINT StopMessage = 0x8002;   // a stop signal; wParam is its number

// "3 calls not sent in full: 123456, 112233, 989898", or nothing when all were sent.
std::string UnsentText(const std::vector<std::string>& calls) {
    if (calls.empty()) return {};
    std::string text = std::to_string(calls.size()) + (calls.size() == 1 ? " call" : " calls") + " not sent in full: ";
    for (std::size_t i = 0; i < calls.size(); ++i) text += (i == 0 ? "" : ", ") + calls[i];
    return text;
}

enum class TPhase {
    Waiting,  // for standard input to end before the device is opened
    Playing,
    Finishing,  // no more fills; the buffers at the device play out
    Closed,
};

class TPlayer;

// What the fill takes its calls from: play's own queue or a station's; a station that is
// stopping holds its queue back so that only the call being sent is finished.
class TFillSource final : public signal::TCallSource {
public:
    TFillSource(signal::TCallSource& calls, const bool& holding) : calls_(calls), holding_(holding) {}

    bool QueueHeld() const override { return holding_ || calls_.QueueHeld(); }
    std::optional<std::string> TakeFirstCall() override { return calls_.TakeFirstCall(); }
    void CallRejected(std::string_view entry, std::string_view reason) override { calls_.CallRejected(entry, reason); }

private:
    signal::TCallSource& calls_;
    const bool& holding_;
};

// The main thread's message target: standard input and stop signals reach the player here.
class TPlayerWindow final : public platform::TWinControl {
public:
    explicit TPlayerWindow(TPlayer& player) : player_(player) {}
    void WndProc(platform::TMessage& message) override;

private:
    struct TRoute {
        platform::UINT Msg;
        void (*Handle)(TPlayer& player, const platform::TMessage& message);
    };
    static const TRoute Routes[];

    TPlayer& player_;
};

class TPlayer {
public:
    explicit TPlayer(const TPlaySettings& settings);
    ~TPlayer();
    TPlayer(const TPlayer&) = delete;
    TPlayer& operator=(const TPlayer&) = delete;

    void Run();

    void TakeInput() { feed_->Poll(); }
    void StopRequested(int signalNumber);

private:
    void OpenKey();
    void Start();
    void Advance();
    void AdvanceKey();
    void KeyFailed(const keying::TKeyError& error);
    void ReleaseKey();
    void ReportKey();
    std::chrono::milliseconds WaitTime() const;
    void CatchUpPlayed();
    bool AllSent() const;
    bool SourceEnded() const;
    bool TakenAllHanded() const;
    bool Streaming() const { return settings_.Station.has_value(); }
    std::vector<std::string> Unsent() const;
    bool Fill(std::uint8_t* buffer, std::int32_t& size);
    void DeviceClosed();
    void Fail(std::string text);
    void Conclude();

    const TPlaySettings& settings_;
    TPhase phase_ = TPhase::Waiting;
    bool holdForStop_ = false;
    TPlayCallFeed* feed_ = nullptr;  // the settings' feed, or ownFeed_
    // The fill's calls: the station's, or the feed's; held back while a station finishes its call.
    std::optional<TFillSource> source_;
    bool reportedKeyed_ = false;
    signal::TSignalState signal_;
    // Where each call taken lies in the stream, and how many of the buffers the device played it
    // has been told of.
    signal::TPlayedTimeline timeline_;
    int playedBuffers_ = 0;
    std::uint64_t idleGroupSamples_ = 0;
    // The last sample of the last call taken, once one has been.
    std::optional<signal::TStreamPosition> lastCallLast_;

    // The transmitter's key and when it is keyed; the key goes after its control.
    std::unique_ptr<keying::TTransmitterKey> key_;
    std::optional<keying::TKeyControl> keyControl_;
    std::optional<keying::TKeyedCallSource> keyedQueue_;

    int stopRequests_ = 0;
    int lastSignal_ = 0;
    bool aborted_ = false;
    std::optional<std::string> failure_;  // the first failure of the device or the engine
    bool deviceLost_ = false;             // the device closed by itself or failed
    std::string errorAtStart_;

    // Members go in the reverse of this order: the window is declared first so that the signals
    // and the feed, which post to it, are gone before it is; the component is declared last so
    // that it goes first, while everything its handlers reach is still there.
    TPlayerWindow window_;
    TStopSignals stopSignals_;  // before any other thread starts
    std::unique_ptr<TInputCallFeed> ownFeed_;
    std::unique_ptr<audio::TAudioOut> audioOut_;
    audio::TAudioOut* audMain_ = nullptr;
};

const TPlayerWindow::TRoute TPlayerWindow::Routes[] = {
    {InputMessage, [](TPlayer& player, const platform::TMessage&) { player.TakeInput(); }},
    {StopMessage, [](TPlayer& player,
                     const platform::TMessage& message) { player.StopRequested(static_cast<int>(message.WParam)); }},
};

void TPlayerWindow::WndProc(platform::TMessage& message) {
    for (const TRoute& route : Routes)
        if (route.Msg == message.Msg) route.Handle(player_, message);
}

TPlayer::TPlayer(const TPlaySettings& settings)
    : settings_(settings), window_(*this), stopSignals_(window_.Handle(), StopMessage) {
    // A station's calls come from its stream; it reads no input, so its own feed stays empty.
    feed_ = settings.Station ? nullptr : settings.Feed;
    if (feed_ == nullptr) {
        const bool station = settings.Station.has_value();
        ownFeed_ = std::make_unique<TInputCallFeed>(station ? std::vector<std::string>{} : settings.Calls,
                                                    settings.HoldQueue, settings.ReadInput && !station,
                                                    [this](std::string_view text) { Fail(std::string(text)); });
        feed_ = ownFeed_.get();
    }
    feed_->Attach(window_.Handle(), InputMessage);
    source_.emplace(settings.Station ? *settings.Station->Calls : static_cast<signal::TCallSource&>(*feed_),
                    holdForStop_);
    signal_.ToneTable = signal::EurosignalToneTable;
    signal_.Amplitude = settings.Amplitude;

    audioOut_ = std::make_unique<audio::TAudioOut>(nullptr);
    audMain_ = audioOut_.get();
    audMain_->LoadProperties(audio::PagingOutputSettings);
    audMain_->SetWaveDevice(settings.DeviceId);
    audMain_->OnStop = [this](platform::TObject*) { DeviceClosed(); };
    audMain_->OnFillBuffer = [this](std::uint8_t* buffer, std::int32_t& size) { return Fill(buffer, size); };
    signal_.SampleRate = static_cast<std::uint16_t>(audMain_->FrameRate());
    signal::TSignalState scratch = signal_;
    signal::AppendIdleGroup(scratch);
    idleGroupSamples_ = scratch.PendingSamples.size();
    // Errors that escape a message handler end the run like any failure.
    platform::SetDefaultErrorHandler([this](std::string_view text) { Fail(std::string(text)); });
}

TPlayer::~TPlayer() {
    // An open device stops at once and gives its buffers back before anything else goes.
    audioOut_.reset();
    platform::SetDefaultErrorHandler({});
}

void TPlayer::Run() {
    OpenKey();
    if (!settings_.InputFirst) Start();
    Advance();
    while (phase_ != TPhase::Closed) {
        platform::WaitForMessage(WaitTime());
        while (phase_ != TPhase::Closed && platform::DispatchOneMessage()) Advance();
        if (phase_ != TPhase::Closed) AdvanceKey();
    }
    ReleaseKey();
    Conclude();
}

// The key is driven to "not keyed" as soon as the program runs, before the sound device is touched.
void TPlayer::OpenKey() {
    keying::TOpenedKey opened = keying::OpenTransmitterKey(settings_.Ptt);
    if (opened.Error) throw TCommandError(opened.Error->Line(), 1);
    key_ = std::move(opened.Key);
    keyControl_.emplace(*key_, settings_.Keying, audMain_->FrameRate(), idleGroupSamples_);
    keyedQueue_.emplace(*source_, *keyControl_, signal_, [this] { return timeline_.Handed(); });
}

void TPlayer::Start() {
    signal_.PendingSamples.clear();
    timeline_.Restart();
    playedBuffers_ = 0;
    // Run mode keys before the first sample, so the lead-in holds the TX delay; calls mode puts
    // the TX delay before each call that keys.
    std::size_t leadIn = settings_.LeadIn;
    if (settings_.Keying.Mode == keying::TKeyMode::Run) leadIn = std::max(leadIn, keyControl_->TxDelayGroups());
    if (settings_.Samples) leadIn = 0;  // a sample source brings its own
    for (std::size_t group = 0; group < leadIn; ++group) signal::AppendIdleGroup(signal_);
    if (auto error = keyControl_->StreamStarting(keying::TKeyClock::now())) throw TCommandError(error->Line(), 1);
    if (!audMain_->Play(&audMain_)) {
        keyControl_->UnkeyNow();
        const std::string& error = audMain_->LastError();
        throw TCommandError(error.empty() ? "the sound output could not be started" : error, 1);
    }
    errorAtStart_ = audMain_->LastError();
    phase_ = TPhase::Playing;
}

// Runs after every message, so that playing finishes before the next buffer is filled.
void TPlayer::Advance() {
    TakeInput();
    CatchUpPlayed();
    AdvanceKey();
    switch (phase_) {
        case TPhase::Waiting:
            if (stopRequests_ > 0)
                phase_ = TPhase::Closed;
            else if (feed_->ReadyToStart())
                Start();
            break;
        case TPhase::Playing:
            // A station (or a player told to) finishes the call it is sending before it drains.
            holdForStop_ = (Streaming() || settings_.FinishCallOnStop) && stopRequests_ > 0;
            if (failure_ || stopRequests_ > 1 || (stopRequests_ > 0 && (!holdForStop_ || TakenAllHanded())) ||
                (!Streaming() && SourceEnded())) {
                audMain_->FinishPlay();
                phase_ = TPhase::Finishing;
            }
            if (phase_ != TPhase::Finishing) break;
            [[fallthrough]];
        case TPhase::Finishing:
            // A stop asked for while a stop is under way cuts the sound off.
            if (stopRequests_ > 1 && !aborted_ && audMain_->IsOpen()) {
                aborted_ = true;
                audMain_->AbortPlay();
            }
            break;
        case TPhase::Closed:
            break;
    }
}

void TPlayer::CatchUpPlayed() {
    for (; playedBuffers_ < audMain_->PlayedCount(); ++playedBuffers_) timeline_.BufferPlayed();
    std::vector<signal::TTimelineEvent> events = timeline_.TakeEvents();
    if (settings_.Verbose)
        for (const signal::TTimelineEvent& event : events) std::cout << HeardLine(event) << std::endl;
    if (settings_.Heard)
        for (const signal::TTimelineEvent& event : events) settings_.Heard(event);
    if (Streaming() && settings_.Station->Heard)
        for (const signal::TTimelineEvent& event : events) settings_.Station->Heard(event);
}

// Keys and unkeys as the stream plays; a keying failure stops the sound at once, so that
// nothing goes out unkeyed.
void TPlayer::AdvanceKey() {
    if (!keyControl_ || phase_ == TPhase::Waiting || phase_ == TPhase::Closed) return;
    if (auto error = keyControl_->Advance(timeline_.Started(), timeline_.Played(), keying::TKeyClock::now()))
        KeyFailed(*error);
    ReportKey();
}

void TPlayer::ReportKey() {
    const bool keyed = keyControl_ && keyControl_->Keyed();
    if (keyed == reportedKeyed_) return;
    reportedKeyed_ = keyed;
    if (Streaming() && settings_.Station->KeyChanged) settings_.Station->KeyChanged(keyed);
}

void TPlayer::KeyFailed(const keying::TKeyError& error) {
    Fail(error.Line());
    if (const auto unkeyed = keyControl_->UnkeyNow()) PrintNotice(unkeyed->Line());
    if (audMain_->IsOpen()) audMain_->AbortPlay();
    if (phase_ == TPhase::Playing) phase_ = TPhase::Finishing;
}

// After the device has closed: the tail, then the key comes up. A stop request during the tail
// unkeys at once.
void TPlayer::ReleaseKey() {
    if (!keyControl_) return;
    keyControl_->StreamEnded(keying::TKeyClock::now());
    const int stopsBefore = stopRequests_;
    while (keyControl_->Keyed() && stopRequests_ == stopsBefore) {
        platform::WaitForMessage(WaitTime());
        while (platform::DispatchOneMessage()) {
        }
        if (auto error = keyControl_->Tick(keying::TKeyClock::now())) Fail(error->Line());
    }
    if (auto error = keyControl_->UnkeyNow()) Fail(error->Line());
    ReportKey();
}

// Until the next message, or the moment the key has something to do.
std::chrono::milliseconds TPlayer::WaitTime() const {
    constexpr std::chrono::milliseconds longest = std::chrono::hours(1);
    const auto deadline = keyControl_ ? keyControl_->NextDeadline() : std::nullopt;
    if (!deadline) return longest;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - keying::TKeyClock::now());
    return std::clamp(left, std::chrono::milliseconds(0), longest);
}

// Every call taken has been handed to the device whole, with the tail after the last, and none
// is left to take.
bool TPlayer::AllSent() const { return feed_->Empty() && TakenAllHanded(); }

// Everything there is to send has been handed to the device: the sample source's last buffer, or
// the last call with its tail once the feed has ended.
bool TPlayer::SourceEnded() const {
    return settings_.Samples ? settings_.Samples->Ended() : feed_->Ended() && AllSent();
}

bool TPlayer::TakenAllHanded() const {
    const std::vector<signal::TTimelineEntry> inFlight = timeline_.NotDone();
    if (!inFlight.empty() && inFlight.back().Last >= timeline_.Handed()) return false;
    return !lastCallLast_ || *lastCallLast_ + settings_.Tail * idleGroupSamples_ < timeline_.Handed();
}

// Calls not wholly played: those taken and cut off or never heard, then those still queued.
std::vector<std::string> TPlayer::Unsent() const {
    std::vector<std::string> calls;
    for (const signal::TTimelineEntry& entry : timeline_.NotDone()) calls.push_back(entry.Label);
    for (const std::string& call : feed_->Queued()) calls.push_back(call);
    return calls;
}

void TPlayer::StopRequested(int signalNumber) {
    ++stopRequests_;
    lastSignal_ = signalNumber;
}

bool TPlayer::Fill(std::uint8_t* buffer, std::int32_t& size) {
    const std::span<std::uint8_t> samples(buffer, static_cast<std::size_t>(std::max<std::int32_t>(size, 0)));
    if (settings_.Samples) {
        settings_.Samples->Fill(samples);
        timeline_.BufferHanded(samples.size());
        return true;
    }
    // Playing ends after a buffer the generator could not fill.
    if (Streaming() && settings_.Station->Amplitude) signal_.Amplitude = settings_.Station->Amplitude();
    if (const auto failure = signal::FillBufferOrSilence(signal_, *keyedQueue_, timeline_, samples)) Fail(*failure);
    keyedQueue_->FillDone();
    if (const std::vector<signal::TTimelineEntry> inFlight = timeline_.NotDone(); !inFlight.empty())
        lastCallLast_ = std::max(lastCallLast_.value_or(0), inFlight.back().Last);
    return true;
}

void TPlayer::DeviceClosed() {
    phase_ = TPhase::Closed;
    CatchUpPlayed();
    if (audMain_->LastError() != errorAtStart_) {
        deviceLost_ = true;
        Fail(audMain_->LastError());
    } else if (stopRequests_ == 0 && !failure_ && (Streaming() || !SourceEnded())) {
        deviceLost_ = true;
        Fail("the sound device closed by itself");
    }
}

void TPlayer::Fail(std::string text) {
    if (failure_)
        PrintNotice(text);
    else
        failure_ = std::move(text);
}

void TPlayer::Conclude() {
    const std::string unsent = UnsentText(Unsent());
    // A device that went away is one failure, said once: not an underrun, not a second line.
    if (deviceLost_)
        throw TCommandError(
            *failure_ + "; the sound server or device went away" + (unsent.empty() ? "" : "; " + unsent), 1);
    if (const std::uint64_t underruns = audio::WaveOutUnderruns(); underruns > 0)
        PrintNotice("the sound device ran dry " + std::to_string(underruns) + (underruns == 1 ? " time" : " times") +
                    " (underrun); there were gaps in the sound");
    if (!unsent.empty()) PrintNotice("stopped with " + unsent);
    if (failure_) throw TCommandError(*failure_, 1);
    if (aborted_)
        throw TCommandError("stopped at once by a second stop request; the sound at the device was cut off",
                            128 + lastSignal_);
    if (const auto problem = feed_->Problem()) throw TCommandError(problem->Line, problem->ExitStatus);
}

}  // namespace

void PlayLive(const TPlaySettings& settings) {
    TPlayer player(settings);
    player.Run();
}

}  // namespace tonkarel::cli
