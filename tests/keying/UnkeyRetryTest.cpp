// The tries again at an unkey that failed, on a clock the test moves: how many, when, with the
// link opened anew before each, and the one failure that says the transmitter may still be keyed.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "keying/RecordingKey.h"
#include "keying/UnkeyRetry.h"

namespace tonkarel::keying {
namespace {

using namespace std::chrono_literals;

// Moves only when slept on, or when an unkey takes time (a rig that does not answer).
class TTestClock final : public TRetryClock {
public:
    TRetryTime Now() override { return now_; }
    void SleepUntil(TRetryTime when) override {
        if (when > now_) now_ = when;
        Sleeps.push_back(now_ - TRetryTime{});
    }
    void Pass(std::chrono::milliseconds time) { now_ += time; }
    std::vector<TRetryTime::duration> Sleeps;

private:
    TRetryTime now_{};
};

// Each Unkey() takes `cost` of the clock before it answers.
class TSlowKey final : public TTransmitterKey {
public:
    TSlowKey(TTransmitterKey& key, TTestClock& clock, std::chrono::milliseconds cost)
        : key_(key), clock_(clock), cost_(cost) {}
    std::optional<TKeyError> Key() override { return key_.Key(); }
    std::optional<TKeyError> Unkey() override {
        clock_.Pass(cost_);
        return key_.Unkey();
    }
    std::optional<TKeyError> Reconnect() override { return key_.Reconnect(); }

private:
    TTransmitterKey& key_;
    TTestClock& clock_;
    std::chrono::milliseconds cost_;
};

struct TRetryCase {
    const char* Name;
    int FailUnkeysFrom;                   // 0: none fail
    int FailUnkeyCall;                    // one failure only
    std::chrono::milliseconds UnkeyCost;  // per try
    int Tries;                            // Unkey() calls in all
    int Reconnects;
    bool GivesUp;
    std::chrono::milliseconds Ends;  // on the test's clock
};

class UnkeyRetry : public testing::TestWithParam<TRetryCase> {};

TEST_P(UnkeyRetry, TriesAFewTimesOverASecondThenGivesUp) {
    const TRetryCase& test = GetParam();
    auto record = std::make_shared<TKeyRecord>();
    record->FailUnkeysFrom = test.FailUnkeysFrom;
    record->FailUnkeyCall = test.FailUnkeyCall;
    TRecordingKey recording(record);
    TTestClock clock;
    TSlowKey key(recording, clock, test.UnkeyCost);
    const auto error = UnkeyOrGiveUp(key, clock);
    EXPECT_EQ(record->UnkeyCalls, test.Tries);
    EXPECT_EQ(record->ReconnectCalls, test.Reconnects);
    EXPECT_EQ(clock.Now() - TRetryTime{}, test.Ends);
    ASSERT_EQ(error.has_value(), test.GivesUp);
    if (error) {
        EXPECT_EQ(error->Line(),
                  "the transmitter may still be keyed: the recording key refuses to unkey; the test asked it to");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UnkeyRetry,
                         testing::Values(TRetryCase{"unkeyedAtOnce", 0, 0, 0ms, 1, 0, false, 0ms},
                                         TRetryCase{"secondTryAfterReconnecting", 0, 1, 0ms, 2, 1, false, 333ms},
                                         TRetryCase{"neverUnkeysFourTriesOverASecond", 1, 0, 0ms, 4, 3, true, 1000ms},
                                         // A rig that takes 400 ms to fail each time: the tries that would start late
                                         // are not made.
                                         TRetryCase{"slowFailuresStopAfterTheSpan", 1, 0, 400ms, 3, 2, true, 1200ms},
                                         // A frozen rig, each try timing out: the one after reconnecting is still made.
                                         TRetryCase{"frozenRigTriesTwice", 1, 0, 2000ms, 2, 1, true, 4000ms}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tonkarel::keying
