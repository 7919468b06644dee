// When the transmitter is keyed, on the simulated device: the stream is filled and played as play
// and the window do it (the fill marks calls on the played timeline, the device gives buffers back
// when the test says so), and the recording key notes the played position of every key and unkey.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <string>

#include "AudioIO/PagingOutputSettings.h"
#include "AudioIO/SimulatedWaveOut.h"
#include "AudioIO/TAudioOut.h"
#include "keying/KeyControl.h"
#include "keying/KeyedCallSource.h"
#include "keying/RecordingKey.h"
#include "platform/WindowMessages.h"
#include "signal/BufferFill.h"
#include "signal/ToneGroups.h"

namespace tonkarel::keying {
namespace {

using namespace std::chrono_literals;
using TEvent = TKeyRecord::TEvent;

constexpr std::uint32_t Rate = 22025;
constexpr std::uint64_t Buffer = 4098;

class TQueue final : public signal::TCallSource {
public:
    std::deque<std::string> Calls;
    bool QueueHeld() const override { return false; }
    std::optional<std::string> TakeFirstCall() override {
        if (Calls.empty()) return std::nullopt;
        std::string call = Calls.front();
        Calls.pop_front();
        return call;
    }
    void CallRejected(std::string_view, std::string_view) override {}
};

std::uint64_t IdleGroupSamples() {
    signal::TSignalState state;
    state.ToneTable = signal::EurosignalToneTable;
    state.SampleRate = Rate;
    state.Amplitude = signal::DefaultAmplitude;
    signal::AppendIdleGroup(state);
    return state.PendingSamples.size();
}

// The tries again at a failed unkey take no real time here.
class TInstantRetryClock final : public TRetryClock {
public:
    TRetryTime Now() override { return now_; }
    void SleepUntil(TRetryTime when) override { now_ = std::max(now_, when); }

private:
    TRetryTime now_{};
};

// The keyed stream of play and the window, on the simulated device, with a clock the test moves.
class KeyTimeline : public testing::Test {
protected:
    void Begin(TKeyTiming timing) {
        record_->Clock = [this] { return timeline_.Played(); };
        record_->Handed = [this] { return timeline_.Handed(); };
        control_ = std::make_unique<TKeyControl>(key_, timing, Rate, IdleGroupSamples(), retryClock_);
        keyed_ = std::make_unique<TKeyedCallSource>(queue_, *control_, state_, [this] { return timeline_.Handed(); });
        state_.ToneTable = signal::EurosignalToneTable;
        state_.SampleRate = Rate;
        state_.Amplitude = signal::DefaultAmplitude;
        audio_ = std::make_unique<audio::TAudioOut>(nullptr);
        audMain_ = audio_.get();
        audMain_->LoadProperties(audio::PagingOutputSettings);
        audMain_->OnFillBuffer = [this](std::uint8_t* data, std::int32_t& size) {
            CatchUp();
            signal::FillBufferOrSilence(state_, *keyed_, timeline_, {data, static_cast<std::size_t>(size)});
            keyed_->FillDone();
            return true;
        };
        audMain_->OnStop = [this](platform::TObject*) { control_->StreamEnded(now_); };
        if (timing.Mode == TKeyMode::Run)
            for (std::size_t i = 0; i < control_->TxDelayGroups(); ++i) signal::AppendIdleGroup(state_);
        error_ = control_->StreamStarting(now_);
        if (!error_) {
            ASSERT_TRUE(audMain_->Play(&audMain_));
        }
        platform::DispatchPendingMessages();
    }

    void TearDown() override {
        audio_.reset();
        platform::DispatchPendingMessages();
    }

    void CatchUp() {
        for (; played_ < audMain_->PlayedCount(); ++played_) timeline_.BufferPlayed();
        timeline_.TakeEvents();
    }

    // The device plays `buffers` buffers, 186 ms of clock each, and the key control follows.
    void Play(std::size_t buffers = 1) {
        for (std::size_t i = 0; i < buffers; ++i) {
            sim_.DeliverDone(1);
            now_ += std::chrono::milliseconds(Buffer * 1000 / Rate);
            platform::DispatchPendingMessages();
            CatchUp();
            if (auto error = control_->Advance(timeline_.Started(), timeline_.Played(), now_); error && !error_)
                error_ = error;
        }
    }

    // Plays until the fill has taken the call; its place on the timeline.
    signal::TTimelineEntry PlayUntilTaken(const std::string& call) {
        for (int i = 0; i < 64 && !Marked(call); ++i) Play();
        return Marked(call).value_or(signal::TTimelineEntry{});
    }

    void Finish() {
        audMain_->FinishPlay();
        while (!sim_.Queue().empty()) Play();
    }

    std::optional<signal::TTimelineEntry> Marked(const std::string& call) const {
        for (const signal::TTimelineEntry& entry : timeline_.NotDone())
            if (entry.Label == call) return entry;
        return std::nullopt;
    }

    // Another call of Advance and Tick over `time` after the give-up: none may do anything.
    void ExpectNothingMore(std::chrono::seconds time) {
        const int unkeys = record_->UnkeyCalls;
        for (auto at = now_; at < now_ + time; at += 100ms) {
            EXPECT_FALSE(control_->Advance(timeline_.Started(), timeline_.Played(), at));
            EXPECT_FALSE(control_->Tick(at));
        }
        EXPECT_FALSE(control_->UnkeyNow());
        EXPECT_EQ(record_->UnkeyCalls, unkeys) << "tried again after giving up";
        EXPECT_FALSE(control_->NextDeadline());
        EXPECT_TRUE(control_->GaveUp());
        EXPECT_TRUE(control_->Finished());
        EXPECT_FALSE(control_->Keyed());
    }

    audio::TSimulatedWaveOut sim_;
    TInstantRetryClock retryClock_;
    std::shared_ptr<TKeyRecord> record_ = std::make_shared<TKeyRecord>();
    TRecordingKey key_{record_};
    TQueue queue_;
    signal::TSignalState state_;
    signal::TPlayedTimeline timeline_;
    int played_ = 0;
    TKeyClock::time_point now_{};
    std::unique_ptr<TKeyControl> control_;
    std::unique_ptr<TKeyedCallSource> keyed_;
    std::unique_ptr<audio::TAudioOut> audio_;
    audio::TAudioOut* audMain_ = nullptr;
    std::optional<TKeyError> error_;
};

TEST_F(KeyTimeline, RunKeysBeforeTheFirstSampleAndUnkeysTheTailAfterTheLastIsPlayed) {
    queue_.Calls = {"123456"};
    Begin({.TxDelay = 2000ms, .TxTail = 100ms, .Timeout = 0s, .Hold = 2000ms, .Mode = TKeyMode::Run});
    ASSERT_FALSE(error_);
    // Keyed before anything was handed to the device.
    ASSERT_EQ(record_->Events, (std::vector<TEvent>{{true, 0}}));
    EXPECT_EQ(record_->HandedAt, (std::vector<std::uint64_t>{0}));
    // 2000 ms of TX delay: three whole idle groups of 800 ms before the call.
    EXPECT_EQ(control_->TxDelayGroups(), 3u);
    EXPECT_EQ(PlayUntilTaken("123456").First, 3 * IdleGroupSamples());
    Finish();
    ASSERT_TRUE(sim_.IsClosed());
    // Every sample played, the device closed: still keyed until the tail has run.
    const std::uint64_t all = timeline_.Handed();
    EXPECT_EQ(timeline_.Played(), all);
    EXPECT_TRUE(record_->Keyed);
    EXPECT_FALSE(control_->Tick(now_ + 99ms));
    EXPECT_TRUE(record_->Keyed);
    EXPECT_EQ(control_->NextDeadline(), now_ + 100ms);
    EXPECT_FALSE(control_->Tick(now_ + 100ms));
    EXPECT_EQ(record_->Events, (std::vector<TEvent>{{true, 0}, {false, all}}));
    EXPECT_TRUE(control_->Finished());
}

TEST_F(KeyTimeline, CallsKeysAtTheLeadInAndUnkeysAfterHoldAndTail) {
    const TKeyTiming timing{.TxDelay = 300ms, .TxTail = 100ms, .Timeout = 0s, .Hold = 2000ms, .Mode = TKeyMode::Calls};
    Begin(timing);
    Play(3);
    EXPECT_TRUE(record_->Events.empty()) << "nothing keyed while no call waits";

    queue_.Calls = {"123456"};
    // The refill takes the call behind a lead-in of one idle group.
    const auto call = std::optional(PlayUntilTaken("123456"));
    ASSERT_EQ(call->Label, "123456");
    const std::uint64_t leadIn = call->First - IdleGroupSamples();
    while (record_->Events.empty() && timeline_.Played() < call->First) Play();
    ASSERT_EQ(record_->Events.size(), 1u);
    // Keyed as the buffer holding the lead-in's first sample began, not before it was handed.
    EXPECT_TRUE(record_->Events[0].Keyed);
    EXPECT_LE(record_->Events[0].At, leadIn);
    EXPECT_GT(record_->Events[0].At + Buffer, leadIn);

    const std::uint64_t unkeyDue = call->Last + 1 + Rate * 2 + Rate / 10;
    while (record_->Keyed && timeline_.Played() < unkeyDue + 2 * Buffer) Play();
    ASSERT_EQ(record_->Events.size(), 2u);
    EXPECT_FALSE(record_->Events[1].Keyed);
    EXPECT_GE(record_->Events[1].At, unkeyDue) << "the hold and the tail after the call's last sample";
    EXPECT_LT(record_->Events[1].At, unkeyDue + Buffer);
    EXPECT_FALSE(error_);
}

TEST_F(KeyTimeline, CallsAfterTheHoldKeysAgainWithALeadInAndWithinItStaysKeyed) {
    Begin({.TxDelay = 300ms, .TxTail = 100ms, .Timeout = 0s, .Hold = 1000ms, .Mode = TKeyMode::Calls});
    queue_.Calls = {"111111"};
    const auto first = std::optional(PlayUntilTaken("111111"));
    ASSERT_EQ(first->Label, "111111");
    for (int i = 0; i < 200 && timeline_.Played() <= first->Last; ++i) Play();
    queue_.Calls = {"222222"};  // within the hold: the same transmission, no lead-in
    const auto second = std::optional(PlayUntilTaken("222222"));
    ASSERT_EQ(second->Label, "222222");
    EXPECT_EQ(record_->Events.size(), 1u);
    for (int i = 0; i < 200 && record_->Keyed; ++i) Play();
    ASSERT_FALSE(record_->Keyed);
    queue_.Calls = {"333333"};  // after the unkey: keyed again, behind a lead-in
    const auto third = std::optional(PlayUntilTaken("333333"));
    ASSERT_EQ(third->Label, "333333");
    for (int i = 0; i < 200 && record_->Events.size() < 3; ++i) Play();
    ASSERT_EQ(record_->Events.size(), 3u);
    EXPECT_TRUE(record_->Events[2].Keyed);
    EXPECT_LE(record_->Events[2].At, third->First - IdleGroupSamples());
    EXPECT_GE(record_->Events[1].At, second->Last + 1 + Rate + Rate / 10);
}

TEST_F(KeyTimeline, TimeoutUnkeysAndFails) {
    Begin({.TxDelay = 300ms, .TxTail = 100ms, .Timeout = 1s, .Hold = 2000ms, .Mode = TKeyMode::Run});
    Play(5);  // 930 ms
    EXPECT_FALSE(error_);
    EXPECT_TRUE(record_->Keyed);
    Play(1);
    ASSERT_TRUE(error_);
    EXPECT_EQ(error_->Text, "transmit timeout: keyed for 1 s without a break; unkeyed and stopped");
    EXPECT_FALSE(record_->Keyed);
}

constexpr const char* GaveUpLine =
    "the transmitter may still be keyed: the recording key refuses to unkey; the test asked it to";

// The rig went away while keyed: the timeout's unkey fails. It is said once, and never again.
TEST_F(KeyTimeline, TimeoutWhoseUnkeyFailsGivesUpOnceAndNeverFloods) {
    Begin({.TxDelay = 300ms, .TxTail = 100ms, .Timeout = 1s, .Hold = 2000ms, .Mode = TKeyMode::Run});
    record_->FailUnkeysFrom = 1;
    Play(6);
    ASSERT_TRUE(error_);
    EXPECT_EQ(error_->Line(), GaveUpLine);
    EXPECT_EQ(record_->UnkeyCalls, 4) << "a few tries over about a second";
    EXPECT_EQ(record_->ReconnectCalls, 3);
    ExpectNothingMore(60s);
}

// A device that stops answering stops the stream within a check, long before the timeout.
TEST_F(KeyTimeline, ALostDeviceStopsTheStreamAtOnce) {
    record_->Checked = true;
    Begin({.TxDelay = 300ms, .TxTail = 100ms, .Timeout = 180s, .Hold = 2000ms, .Mode = TKeyMode::Run});
    Play(3);
    EXPECT_FALSE(error_);
    ASSERT_TRUE(control_->NextDeadline());
    EXPECT_LE(*control_->NextDeadline(), now_ + KeyCheckInterval) << "the check is due within a second";
    record_->Answers = false;
    Play(6);  // 1.1 s
    ASSERT_TRUE(error_);
    EXPECT_EQ(error_->Line(), "the recording key does not answer; unkeyed and stopped; the test asked it not to");
    EXPECT_GE(record_->CheckCalls, 1);
    EXPECT_FALSE(record_->Keyed);
    EXPECT_FALSE(control_->Keyed());
}

TEST_F(KeyTimeline, ALostDeviceThatCannotBeUnkeyedGivesUp) {
    record_->Checked = true;
    Begin({.TxDelay = 300ms, .TxTail = 100ms, .Timeout = 0s, .Hold = 2000ms, .Mode = TKeyMode::Run});
    record_->Answers = false;
    record_->FailUnkeysFrom = 1;
    Play(6);
    ASSERT_TRUE(error_);
    EXPECT_EQ(error_->Line(), GaveUpLine);
    ExpectNothingMore(10s);
}

// The rig froze at the end of a run: the tail's unkey fails, and that is what is said, at once.
TEST_F(KeyTimeline, TailWhoseUnkeyFailsGivesUpAtOnce) {
    queue_.Calls = {"123456"};
    Begin({.TxDelay = 300ms, .TxTail = 100ms, .Timeout = 20s, .Hold = 2000ms, .Mode = TKeyMode::Run});
    PlayUntilTaken("123456");
    Finish();
    ASSERT_TRUE(sim_.IsClosed());
    record_->FailUnkeysFrom = record_->UnkeyCalls + 1;
    const auto error = control_->Tick(now_ + 100ms);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Line(), GaveUpLine);
    ExpectNothingMore(30s);
}

// Ctrl-Z: unkeyed before the process stops; after `fg` keyed again as the next buffer handed
// plays, and the first call comes only after the TX delay from there.
TEST_F(KeyTimeline, SuspendUnkeysAndResumingKeysBehindTheTxDelay) {
    Begin({.TxDelay = 2000ms, .TxTail = 100ms, .Timeout = 0s, .Hold = 2000ms, .Mode = TKeyMode::Run});
    Play(3);
    ASSERT_TRUE(record_->Keyed);
    ASSERT_FALSE(control_->Suspend());
    EXPECT_FALSE(record_->Keyed) << "still keyed while stopped";
    EXPECT_FALSE(control_->Keyed());
    const std::uint64_t resumeAt = timeline_.Handed();
    control_->Resumed(resumeAt);
    queue_.Calls = {"123456"};
    const signal::TTimelineEntry call = PlayUntilTaken("123456");
    ASSERT_EQ(call.Label, "123456");
    ASSERT_EQ(record_->Events.size(), 3u);
    EXPECT_TRUE(record_->Events[2].Keyed);
    EXPECT_GE(record_->Events[2].At + Buffer, resumeAt) << "keyed as the first buffer after the resume plays";
    EXPECT_LE(record_->Events[2].At, resumeAt);
    EXPECT_GE(call.First, resumeAt + 3 * IdleGroupSamples()) << "2000 ms of TX delay: three idle groups";
}

TEST_F(KeyTimeline, SuspendInCallsModeLeavesTheNextCallToKey) {
    Begin({.TxDelay = 300ms, .TxTail = 100ms, .Timeout = 0s, .Hold = 2000ms, .Mode = TKeyMode::Calls});
    queue_.Calls = {"111111"};
    PlayUntilTaken("111111");
    for (int i = 0; i < 20 && !record_->Keyed; ++i) Play();
    ASSERT_TRUE(record_->Keyed);
    ASSERT_FALSE(control_->Suspend());
    EXPECT_FALSE(record_->Keyed);
    control_->Resumed(timeline_.Handed());
    Play(30);
    EXPECT_FALSE(record_->Keyed) << "keyed again with no call to send";
    queue_.Calls = {"222222"};
    const signal::TTimelineEntry call = PlayUntilTaken("222222");
    for (int i = 0; i < 20 && !record_->Keyed; ++i) Play();
    EXPECT_TRUE(record_->Keyed);
    EXPECT_LE(record_->Events.back().At, call.First - IdleGroupSamples()) << "behind its lead-in";
}

TEST_F(KeyTimeline, NothingKeyedNeverTimesOut) {
    record_->DrivesTransmitter = false;
    Begin({.TxDelay = 300ms, .TxTail = 100ms, .Timeout = 1s, .Hold = 2000ms, .Mode = TKeyMode::Run});
    Play(20);  // 3.7 s, well past the timeout
    EXPECT_FALSE(error_);
}

TEST_F(KeyTimeline, KeyRefusedAtTheStartSendsNothing) {
    record_->FailKeyCall = 1;
    queue_.Calls = {"123456"};
    Begin({.Mode = TKeyMode::Run});
    ASSERT_TRUE(error_);
    EXPECT_EQ(error_->Line(), "the recording key refuses to key; the test asked it to");
    EXPECT_FALSE(record_->Keyed);
    EXPECT_EQ(sim_.CountOf("waveOutOpen"), 0u);
}

TEST_F(KeyTimeline, KeyRefusedMidStreamIsReportedAndLeavesItUnkeyed) {
    record_->FailKeyCall = 1;
    Begin({.TxDelay = 300ms, .TxTail = 100ms, .Timeout = 0s, .Hold = 2000ms, .Mode = TKeyMode::Calls});
    queue_.Calls = {"123456"};
    for (int i = 0; i < 12 && !error_; ++i) Play();
    ASSERT_TRUE(error_);
    EXPECT_FALSE(record_->Keyed);
    EXPECT_GE(record_->UnkeyCalls, 1);
}

TEST_F(KeyTimeline, UnkeyNowAndDestructionNeverLeaveItKeyed) {
    Begin({.Mode = TKeyMode::Run});
    EXPECT_TRUE(record_->Keyed);
    EXPECT_FALSE(control_->UnkeyNow());
    EXPECT_FALSE(record_->Keyed);

    // A control destroyed while keyed (an exception on the way out, say) unkeys first.
    auto other = std::make_shared<TKeyRecord>();
    TRecordingKey key(other);
    {
        TKeyControl control(key, {.Mode = TKeyMode::Run}, Rate, IdleGroupSamples());
        ASSERT_FALSE(control.StreamStarting(now_));
        EXPECT_TRUE(other->Keyed);
    }
    EXPECT_FALSE(other->Keyed);
}

}  // namespace
}  // namespace tonkarel::keying
