// Calls in step, in process: the fill holds the idle pattern and cuts it to the sample, so that a
// call's first sample lies at the stream position heard at its instant, whatever the latency;
// calls that cannot meet their instant are sent at once or refused, and said to be late.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <vector>

#include "onair/CallTiming.h"
#include "signal/BufferFill.h"
#include "signal/ToneGroups.h"

namespace tonkarel::onair {
namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::system_clock;

constexpr std::size_t BufferSamples = 4098;
constexpr std::uint64_t Latency = 4 * BufferSamples;  // handed but not yet heard
// A fixed start, so that no expected position depends on when the test runs.
const TClock::time_point Start = TClock::time_point(std::chrono::seconds(1'800'000'000));

// A feed with at most one instant, which belongs to the call at the front of the queue. Taking or
// refusing that call clears the instant, so the call behind it has none.
class TTimedFeed final : public TCallFeed {
public:
    void Attach(platform::HWND, platform::UINT) override {}
    void Poll() override {}
    bool Ended() const override { return false; }
    bool ReadyToStart() const override { return true; }
    bool Empty() const override { return calls.empty(); }
    std::vector<std::string> Queued() const override { return {calls.begin(), calls.end()}; }
    std::optional<TFeedProblem> Problem() const override { return std::nullopt; }
    bool QueueHeld() const override { return false; }
    std::optional<std::string> TakeFirstCall() override {
        if (calls.empty()) return std::nullopt;
        const std::string call = calls.front();
        calls.pop_front();
        // Left set, the instant would be applied to the next call as well.
        instant.reset();
        return call;
    }
    void CallRejected(std::string_view, std::string_view) override {}
    std::optional<TCallInstant> NextCallInstant() const override { return instant; }
    // Both kinds of lateness are recorded, but only a refusal removes the call here; a late call
    // that is still to be sent stays queued for TakeFirstCall().
    void NextCallLate(std::chrono::milliseconds late, bool refused) override {
        lates.push_back(late);
        if (refused && !calls.empty()) {
            calls.pop_front();
            instant.reset();
        }
    }

    std::deque<std::string> calls;
    std::optional<TCallInstant> instant;
    std::vector<std::chrono::milliseconds> lates;
};

class CallTiming : public testing::Test {
protected:
    CallTiming() {
        signal_.ToneTable = signal::EurosignalToneTable;
        signal_.SampleRate = signal::DefaultSampleRate;
        signal_.Amplitude = signal::DefaultAmplitude;
    }

    // The sound system as a steady clock: what is heard is what was handed, Latency samples ago.
    std::optional<THeardPosition> Heard() const {
        if (!deviceTells_) return std::nullopt;
        // The positions are unsigned, so the subtraction must not go below zero. After 2 buffers,
        // 8196 samples handed, nothing has been heard yet; after 10, 40980 handed, 24588 have.
        const std::uint64_t heard = timeline_.Handed() > Latency ? timeline_.Handed() - Latency : 0;
        return THeardPosition{heard, Start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(
                                                 static_cast<double>(heard) / signal_.SampleRate))};
    }
    // The stream position heard at `instant`.
    static double PositionAt(TClock::time_point instant) {
        // The inverse of the reckoning in Heard(), kept as a double so that an expected position
        // between two samples is not rounded before it is compared.
        return std::chrono::duration<double>(instant - Start).count() * signal::DefaultSampleRate;
    }

    // Fills buffers until the feed's call has been taken (or `buffers` have gone); its first sample.
    std::optional<signal::TStreamPosition> FillUntilTaken(TCallTiming& timing, int buffers = 80) {
        // BeforeFill() runs ahead of every FillBuffer(), with the same buffer size, since it is
        // there that the timing gets its reading for the samples about to be made. The default of
        // 80 buffers is about 15 s of stream, enough to reach the latest instant in the table,
        // 9.123 s. The front mark is returned, so this finds a call only in a stream that has no
        // earlier one marked.
        std::vector<signal::Sample> buffer(BufferSamples);
        for (int fill = 0; fill < buffers; ++fill) {
            timing.BeforeFill(signal_, timeline_, buffer.size(), [this] { return Heard(); });
            signal::FillBuffer(signal_, timing, timeline_, buffer);
            if (const auto marked = timeline_.NotDone(); !marked.empty()) return marked.front().First;
        }
        return std::nullopt;
    }
    // Streams the idle pattern for a while first, so that the timing has readings to go by.
    void Warm(TCallTiming& timing, int buffers) {
        // Call this before queueing a call: with the feed empty, only idle goes out. More than 4
        // buffers are needed before the heard position leaves zero.
        std::vector<signal::Sample> buffer(BufferSamples);
        for (int fill = 0; fill < buffers; ++fill) {
            timing.BeforeFill(signal_, timeline_, buffer.size(), [this] { return Heard(); });
            signal::FillBuffer(signal_, timing, timeline_, buffer);
        }
    }

    signal::TSignalState signal_;
    signal::TPlayedTimeline timeline_;
    TTimedFeed feed_;
    // Set to false, Heard() gives no reading, like a device that cannot tell its position.
    bool deviceTells_ = true;
};

struct TInstantCase {
    const char* Name;
    double AheadSeconds;  // the instant, after the start of the stream
    int TxOffsetMs;
};

// The fixture is already a testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class InStep : public CallTiming, public testing::WithParamInterface<TInstantCase> {};

TEST_P(InStep, TheFirstSampleLiesWhereTheInstantIsHeard) {
    TCallTiming timing(feed_, std::chrono::milliseconds(GetParam().TxOffsetMs));
    Warm(timing, 10);
    feed_.calls = {"123456"};
    const auto at =
        Start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(GetParam().AheadSeconds));
    feed_.instant = TCallInstant{at, false};
    const auto first = FillUntilTaken(timing);
    ASSERT_TRUE(first.has_value()) << "the call never went";
    // The offset makes the call start early by that much: an instant of 6.0 s with 250 ms is
    // expected at the position of 5.75 s. One sample of tolerance covers the rounding to clock
    // ticks and to a whole sample.
    const double expected = PositionAt(at - std::chrono::milliseconds(GetParam().TxOffsetMs));
    EXPECT_NEAR(static_cast<double>(*first), expected, 1.0) << "samples";
    EXPECT_TRUE(feed_.lates.empty());
}

// Each instant lies beyond the roughly 1.9 s handed while warming, so none of these calls is late.
INSTANTIATE_TEST_SUITE_P(Instants, InStep,
                         testing::Values(TInstantCase{"soon", 3.5, 0}, TInstantCase{"later", 9.123, 0},
                                         TInstantCase{"transmitterDelay", 6.0, 250},
                                         TInstantCase{"withinOneIdleGroup", 2.9, 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(CallTiming, HoldsWholeIdleGroupsWhileTheInstantIsFar) {
    TCallTiming timing(feed_, 0ms);
    Warm(timing, 2);
    feed_.calls = {"123456"};
    feed_.instant = TCallInstant{Start + 60s, false};
    std::vector<signal::Sample> buffer(BufferSamples);
    // With the 2 warming buffers this makes 22, about 4 s of stream, far short of the instant at
    // 60 s.
    for (int fill = 0; fill < 20; ++fill) {
        timing.BeforeFill(signal_, timeline_, buffer.size(), [this] { return Heard(); });
        signal::FillBuffer(signal_, timing, timeline_, buffer);
    }
    EXPECT_EQ(feed_.calls.size(), 1u) << "still waiting for its instant";
    EXPECT_TRUE(timeline_.NotDone().empty());
}

TEST_F(CallTiming, ACallTooLateGoesAtOnceAndIsSaidToBeLate) {
    TCallTiming timing(feed_, 0ms);
    Warm(timing, 10);  // about 1.9 s handed, 1.1 s heard
    feed_.calls = {"123456"};
    feed_.instant = TCallInstant{Start + 1s, false};
    // The earliest place a call can still take: after the samples handed and those generated but
    // not yet handed. It must be read before the next fill, which moves both.
    const signal::TStreamPosition next = timeline_.Handed() + signal_.PendingSamples.size();
    const auto first = FillUntilTaken(timing, 6);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, next) << "at once: right after the idle already generated";
    ASSERT_EQ(feed_.lates.size(), 1u);
    // Lateness is counted to the call's first sample, not to the moment it was found late. With at
    // least 1.9 s already generated, an instant at 1 s is missed by 0.8 s or more.
    const double lateMs = (static_cast<double>(next) - PositionAt(Start + 1s)) * 1000 / signal::DefaultSampleRate;
    EXPECT_NEAR(static_cast<double>(feed_.lates[0].count()), lateMs, 1.0);
}

TEST_F(CallTiming, ALateCallThatAsksIsRefusedAndTheNextGoes) {
    TCallTiming timing(feed_, 0ms);
    Warm(timing, 10);
    feed_.calls = {"111111", "222222"};
    // The flag asks for refusal when late. The feed then drops "111111" together with its instant,
    // so "222222" has none to miss and goes without a second late report.
    feed_.instant = TCallInstant{Start + 1s, true};
    std::vector<signal::Sample> buffer(BufferSamples);
    for (int fill = 0; fill < 12; ++fill) {
        timing.BeforeFill(signal_, timeline_, buffer.size(), [this] { return Heard(); });
        signal::FillBuffer(signal_, timing, timeline_, buffer);
    }
    ASSERT_EQ(feed_.lates.size(), 1u);
    const auto marked = timeline_.NotDone();
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0].Label, "222222");
}

TEST_F(CallTiming, WithoutAReadingOfTheDeviceACallGoesAsItComes) {
    TCallTiming timing(feed_, 0ms);
    // Turned off before warming, so that the timing never gets a reading it could reckon from.
    deviceTells_ = false;
    Warm(timing, 3);
    feed_.calls = {"123456"};
    feed_.instant = TCallInstant{Start + 30s, false};
    EXPECT_TRUE(FillUntilTaken(timing, 6).has_value());
    // The call goes about 29 s early rather than wait on a clock it cannot place. The feed is
    // still told once, with zero because no lateness can be worked out.
    EXPECT_EQ(feed_.lates, (std::vector<std::chrono::milliseconds>{0ms}));
}

TEST_F(CallTiming, ACallWithoutAnInstantGoesAsItComes) {
    TCallTiming timing(feed_, 0ms);
    Warm(timing, 3);
    feed_.calls = {"123456"};
    EXPECT_TRUE(FillUntilTaken(timing, 6).has_value());
    // Unlike the case without a reading, no instant was asked for, so nothing is reported.
    EXPECT_TRUE(feed_.lates.empty());
}

}  // namespace
}  // namespace tonkarel::onair
