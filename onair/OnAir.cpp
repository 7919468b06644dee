#include "onair/OnAir.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <utility>
#include <variant>

#include "AudioIO/PagingOutputSettings.h"
#include "AudioIO/TAudioOut.h"
#include "onair/AirStream.h"
#include "onair/CallTiming.h"
#include "signal/ToneGroups.h"

namespace tonkarel::onair {

// The generator's rate and the device's are one.
static_assert(audio::PagingFrameRate == signal::DefaultSampleRate);

namespace {

constexpr platform::UINT FeedMessage = 0x8001;  // the call feed has calls waiting, or has ended

}  // namespace

namespace engine {

enum class TPhase {
    Waiting,  // for the feed to be ready before the device is opened
    Playing,
    Finishing,  // no more fills; the buffers at the device play out
    Closed,
};

// What the fill takes its calls from: the feed, held back while a stop lets the call being sent
// finish.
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

}  // namespace engine

namespace {

// The feed of a sample source: no calls, nothing to wait for.
class TNoCalls final : public TCallFeed {
public:
    void Attach(platform::HWND, platform::UINT) override {}
    void Poll() override {}
    bool Ended() const override { return true; }
    bool ReadyToStart() const override { return true; }
    bool Empty() const override { return true; }
    std::vector<std::string> Queued() const override { return {}; }
    std::optional<TFeedProblem> Problem() const override { return std::nullopt; }
    bool QueueHeld() const override { return false; }
    std::optional<std::string> TakeFirstCall() override { return std::nullopt; }
    void CallRejected(std::string_view, std::string_view) override {}
};

}  // namespace

// The engine's own message target: the feed's arrivals and the stop requests reach it here.
class TOnAir::TEngine final : public platform::TWinControl {
public:
    TEngine(const TOnAirOptions& options, TCallFeed& feed, TSampleSource* samples, TOnAirListener& listener);
    ~TEngine() override;

    void WndProc(platform::TMessage& message) override;
    TOnAirResult Run();
    void Fail(std::string text);

    TKeyOpener OpenKeyWith;
    TOnAirWait Wait;
    std::function<void()> SuspendWith;
    std::function<bool()> OutputFailed;
    int OutputFailedSignal = 0;

private:
    using TPhase = engine::TPhase;

    void Start();
    void Suspend();
    void CheckOutput();
    void Advance();
    void AdvanceKey();
    void KeyFailed(const keying::TKeyError& error);
    void ReleaseKey();
    void ReportKey();
    void WaitForMessage(std::chrono::milliseconds longest);
    std::chrono::milliseconds WaitTime() const;
    void CatchUpPlayed();
    bool SourceEnded() const;
    bool Fill(std::uint8_t* buffer, std::int32_t& size);
    void DeviceClosed();
    void NotStarted(std::string text);

    TOnAirOptions options_;
    TCallFeed& feed_;
    TSampleSource* samples_;
    TOnAirListener& listener_;
    TPhase phase_ = TPhase::Waiting;
    bool holdForStop_ = false;
    TCallTiming timing_;
    engine::TFillSource source_;
    bool reportedKeyed_ = false;
    signal::TSignalState signal_;
    int stopRequests_ = 0;
    bool outputFailed_ = false;
    TOnAirResult result_;
    std::string errorAtStart_;
    // The component goes first, while everything its handlers reach is still there; the stream
    // it plays goes after it.
    std::unique_ptr<audio::TAudioOut> audioOut_;
    audio::TAudioOut* audMain_ = nullptr;
    std::unique_ptr<TAirStream> stream_;
};

TOnAir::TEngine::TEngine(const TOnAirOptions& options, TCallFeed& feed, TSampleSource* samples,
                         TOnAirListener& listener)
    : options_(options),
      feed_(feed),
      samples_(samples),
      listener_(listener),
      timing_(feed, options.TxOffset),
      source_(timing_, holdForStop_) {
    audioOut_ = std::make_unique<audio::TAudioOut>(nullptr);
    audMain_ = audioOut_.get();
    audMain_->LoadProperties(audio::PagingOutputSettings);
    audMain_->SetWaveDevice(options.DeviceId);
    audMain_->OnStop = [this](platform::TObject*) { DeviceClosed(); };
    audMain_->OnFillBuffer = [this](std::uint8_t* buffer, std::int32_t& size) { return Fill(buffer, size); };
    signal_.ToneTable = signal::EurosignalToneTable;
    signal_.Amplitude = options.Amplitude;
    signal_.SampleRate = static_cast<std::uint16_t>(audMain_->FrameRate());
    stream_ = std::make_unique<TAirStream>(*audMain_, signal_, source_);
    // Errors that escape a message handler end the run like any failure.
    platform::SetDefaultErrorHandler([this](std::string_view text) { Fail(std::string(text)); });
}

TOnAir::TEngine::~TEngine() {
    // An open device stops at once and gives its buffers back before anything else goes.
    audioOut_.reset();
    platform::SetDefaultErrorHandler({});
}

void TOnAir::TEngine::WndProc(platform::TMessage& message) {
    if (message.Msg == FeedMessage) feed_.Poll();
    if (message.Msg == StopMessage) {
        ++stopRequests_;
        result_.StopSignal = static_cast<int>(message.WParam);
    }
    if (message.Msg == SuspendMessage) Suspend();
}

// Unkeyed first, then suspended; once going on, a run that was keyed keys again behind the TX
// delay. A key that cannot be let up ends the run instead.
void TOnAir::TEngine::Suspend() {
    if (stream_->KeyOpen()) {
        if (auto error = stream_->SuspendKey()) return KeyFailed(*error);
        ReportKey();
    }
    if (SuspendWith) SuspendWith();
    stream_->KeyResumed();
}

// The front-end's output gone (`play -v | head -1`): a stop, instead of going on unheard.
void TOnAir::TEngine::CheckOutput() {
    if (outputFailed_ || !OutputFailed || !OutputFailed()) return;
    outputFailed_ = true;
    ++stopRequests_;
    result_.StopSignal = OutputFailedSignal;
}

TOnAirResult TOnAir::TEngine::Run() {
    feed_.Attach(Handle(), FeedMessage);
    // The key is driven to "not keyed" as soon as the engine runs, before the sound device is touched.
    if (auto error = stream_->OpenKey(OpenKeyWith, options_.Ptt, options_.Keying)) NotStarted(*error);
    if (phase_ != TPhase::Closed && !options_.StartWhenFeedReady) Start();
    if (phase_ != TPhase::Closed) Advance();
    while (phase_ != TPhase::Closed) {
        WaitForMessage(WaitTime());
        while (phase_ != TPhase::Closed && platform::DispatchOneMessage()) Advance();
        if (phase_ != TPhase::Closed) AdvanceKey();
    }
    if (result_.NotStarted) return result_;
    ReleaseKey();
    result_.Unsent = stream_->NotDone();
    for (const std::string& call : feed_.Queued()) result_.Unsent.push_back(call);
    if (!feed_.Ended()) result_.Untaken = feed_.Untaken();
    result_.Underruns = audio::WaveOutUnderruns();
    result_.FeedProblem = feed_.Problem();
    return result_;
}

void TOnAir::TEngine::WaitForMessage(std::chrono::milliseconds longest) {
    if (Wait)
        Wait(longest);
    else
        platform::WaitForMessage(longest);
}

void TOnAir::TEngine::NotStarted(std::string text) {
    result_.NotStarted = true;
    result_.Failure = std::move(text);
    phase_ = TPhase::Closed;
}

void TOnAir::TEngine::Start() {
    // A sample source brings its own lead-in.
    stream_->Begin(samples_ ? 0 : options_.LeadIn);
    // The sound stream is opened first and held, and keyed only once it stands: a device that
    // cannot be opened keys nothing at all.
    const bool keysFirst =
        options_.Keying.Mode == keying::TKeyMode::Run && !std::holds_alternative<keying::TNoKeyLine>(options_.Ptt);
    if (keysFirst) audMain_->SetPaused(true);
    if (!audMain_->Play(&audMain_)) {
        const std::string& error = audMain_->LastError();
        return NotStarted(error.empty() ? "the sound output could not be started" : error);
    }
    // The held stream closes with the engine.
    if (auto error = stream_->KeyStreamStarting()) return NotStarted(*error);
    if (keysFirst) audMain_->SetPaused(false);
    errorAtStart_ = audMain_->LastError();
    phase_ = TPhase::Playing;
}

// Runs after every message, so that playing finishes before the next buffer is filled.
void TOnAir::TEngine::Advance() {
    feed_.Poll();
    CheckOutput();
    CatchUpPlayed();
    AdvanceKey();
    switch (phase_) {
        case TPhase::Waiting:
            if (stopRequests_ > 0)
                phase_ = TPhase::Closed;
            else if (feed_.ReadyToStart())
                Start();
            break;
        case TPhase::Playing:
            holdForStop_ = options_.FinishCallOnStop && stopRequests_ > 0;
            if (result_.Failure || stopRequests_ > 1 ||
                (stopRequests_ > 0 && (!holdForStop_ || stream_->TakenAllHanded(options_.Tail))) || SourceEnded()) {
                audMain_->FinishPlay();
                phase_ = TPhase::Finishing;
            }
            if (phase_ != TPhase::Finishing) break;
            [[fallthrough]];
        case TPhase::Finishing:
            // A stop asked for while a stop is under way cuts the sound off.
            if (stopRequests_ > 1 && !result_.CutOff && audMain_->IsOpen()) {
                result_.CutOff = true;
                audMain_->AbortPlay();
            }
            break;
        case TPhase::Closed:
            break;
    }
}

void TOnAir::TEngine::CatchUpPlayed() {
    for (const signal::TTimelineEvent& event : stream_->CatchUp()) listener_.Heard(event);
}

// Keys and unkeys as the stream plays; a keying failure stops the sound at once, so that
// nothing goes out unkeyed.
void TOnAir::TEngine::AdvanceKey() {
    if (phase_ == TPhase::Waiting || phase_ == TPhase::Closed) return;
    if (auto error = stream_->AdvanceKey()) KeyFailed(*error);
    ReportKey();
}

void TOnAir::TEngine::ReportKey() {
    const bool keyed = stream_->Keyed();
    if (keyed == reportedKeyed_) return;
    reportedKeyed_ = keyed;
    listener_.KeyChanged(keyed);
}

void TOnAir::TEngine::KeyFailed(const keying::TKeyError& error) {
    Fail(error.Line());
    if (auto unkeyed = stream_->UnkeyNow()) Fail(std::move(*unkeyed));
    if (audMain_->IsOpen()) audMain_->AbortPlay();
    if (phase_ == TPhase::Playing) phase_ = TPhase::Finishing;
}

// After the device has closed: the tail, then the key comes up. A stop request during the tail
// unkeys at once.
void TOnAir::TEngine::ReleaseKey() {
    if (!stream_->KeyOpen()) return;
    stream_->StreamEnded();
    const int stopsBefore = stopRequests_;
    while (stream_->Keyed() && stopRequests_ == stopsBefore) {
        WaitForMessage(WaitTime());
        while (platform::DispatchOneMessage()) {
        }
        if (auto error = stream_->TickKey()) Fail(error->Line());
    }
    if (auto error = stream_->UnkeyNow()) Fail(std::move(*error));
    ReportKey();
}

// Until the next message, or the moment the key has something to do.
std::chrono::milliseconds TOnAir::TEngine::WaitTime() const {
    constexpr std::chrono::milliseconds longest = std::chrono::hours(1);
    const auto deadline = stream_->KeyDeadline();
    if (!deadline) return longest;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - keying::TKeyClock::now());
    return std::clamp(left, std::chrono::milliseconds(0), longest);
}

// Everything there is to send has been handed to the device: the sample source's last buffer, or
// the last call with its tail once the feed has ended and none is left to take.
bool TOnAir::TEngine::SourceEnded() const {
    if (samples_) return samples_->Ended();
    return feed_.Ended() && feed_.Empty() && stream_->TakenAllHanded(options_.Tail);
}

bool TOnAir::TEngine::Fill(std::uint8_t* buffer, std::int32_t& size) {
    const std::span<std::uint8_t> samples(buffer, static_cast<std::size_t>(std::max<std::int32_t>(size, 0)));
    if (samples_) {
        samples_->Fill(samples);
        stream_->Handed(samples.size());
        return true;
    }
    if (const auto level = feed_.Level()) signal_.Amplitude = *level;
    timing_.BeforeFill(signal_, stream_->Timeline(), samples.size(), [this]() -> std::optional<THeardPosition> {
        audio::TWaveOutHeard heard;
        if (!audMain_->IsOpen() || audio::waveOutGetHeard(audMain_->Device(), &heard) != audio::MMSYSERR_NOERROR)
            return std::nullopt;
        // One byte a sample: the paging format is 8-bit mono.
        return THeardPosition{heard.Bytes, heard.At};
    });
    // Playing ends after a buffer the generator could not fill.
    if (auto failure = stream_->Fill(samples)) Fail(std::move(*failure));
    return true;
}

void TOnAir::TEngine::DeviceClosed() {
    phase_ = TPhase::Closed;
    CatchUpPlayed();
    if (audMain_->LastError() != errorAtStart_) {
        result_.DeviceLost = true;
        Fail(audMain_->LastError());
    } else if (stopRequests_ == 0 && !result_.Failure && !SourceEnded()) {
        result_.DeviceLost = true;
        Fail("the sound device closed by itself");
    }
}

void TOnAir::TEngine::Fail(std::string text) {
    const bool first = !result_.Failure;
    listener_.Failed(text, first);
    if (first) result_.Failure = std::move(text);
}

TOnAir::TOnAir(const TOnAirOptions& options, TCallFeed& feed, TOnAirListener& listener)
    : engine_(std::make_unique<TEngine>(options, feed, nullptr, listener)) {}

TOnAir::TOnAir(const TOnAirOptions& options, TSampleSource& samples, TOnAirListener& listener)
    : noCalls_(std::make_unique<TNoCalls>()),
      engine_(std::make_unique<TEngine>(options, *noCalls_, &samples, listener)) {}

TOnAir::~TOnAir() = default;

platform::HWND TOnAir::Window() const { return engine_->Handle(); }

TOnAirResult TOnAir::Run() { return engine_->Run(); }

void TOnAir::Fail(std::string text) { engine_->Fail(std::move(text)); }

void TOnAir::UseKeyOpener(TKeyOpener open) { engine_->OpenKeyWith = std::move(open); }

void TOnAir::UseWait(TOnAirWait wait) { engine_->Wait = std::move(wait); }

void TOnAir::UseSuspend(std::function<void()> suspend) { engine_->SuspendWith = std::move(suspend); }

void TOnAir::StopOnOutputFailure(std::function<bool()> failed, int signalNumber) {
    engine_->OutputFailed = std::move(failed);
    engine_->OutputFailedSignal = signalNumber;
}

}  // namespace tonkarel::onair
