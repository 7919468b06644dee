/*
 * Unkeys at once, then after a failure reconnects and tries again at set times until an unkey
 * succeeds or the tries or the span run out.
 */
#include "keying/UnkeyRetry.h"

#include <thread>

namespace tonkarel::keying {
namespace {

class TSteadyRetryClock final : public TRetryClock {
public:
    TRetryTime Now() override { return std::chrono::steady_clock::now(); }
    void SleepUntil(TRetryTime when) override { std::this_thread::sleep_until(when); }
};

}  // namespace

TRetryClock& SteadyRetryClock() {
    static TSteadyRetryClock clock;
    return clock;
}

std::optional<TKeyError> UnkeyOrGiveUp(TTransmitterKey& key, TRetryClock& clock, TUnkeyRetry retry) {
    const TRetryTime start = clock.Now();
    std::optional<TKeyError> last = key.Unkey();
    for (int attempt = 1; last && attempt < retry.Tries; ++attempt) {
        // Measured from the start, so a slow try eats into the wait: 4 tries over 1000 ms retry at
        // 333, 666 and 1000 ms. With Tries at 1 the loop is not entered, so the divisor is never
        // zero.
        const TRetryTime due = start + retry.Span * attempt / (retry.Tries - 1);
        if (attempt > 1 && clock.Now() > start + retry.Span) break;
        clock.SleepUntil(due);
        // A link that cannot be opened again leaves the unkey's own failure as the cause.
        if (key.Reconnect()) continue;
        last = key.Unkey();
    }
    if (!last) return std::nullopt;
    return TKeyError{MayStillBeKeyedText + last->Text, last->Fix};
}

}  // namespace tonkarel::keying
