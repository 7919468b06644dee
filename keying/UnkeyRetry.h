#pragma once
// An unkey that fails is tried again a few times over about a second, the device's link opened
// anew before each try; then it is given up, and the failure says the transmitter may still be
// keyed. It never waits longer than that, and never loops: the caller stops and reports it.

#include <chrono>
#include <optional>

#include "keying/TransmitterKey.h"

namespace tonkarel::keying {

using TRetryTime = std::chrono::steady_clock::time_point;

// Time for the tries: the real steady clock in the programs, a clock the test moves in tests.
class TRetryClock {
public:
    virtual ~TRetryClock() = default;
    virtual TRetryTime Now() = 0;
    virtual void SleepUntil(TRetryTime when) = 0;
};

// The steady clock, sleeping for real.
TRetryClock& SteadyRetryClock();

struct TUnkeyRetry {
    int Tries = 4;                         // in all, the first one included
    std::chrono::milliseconds Span{1000};  // the tries are spread over this, evenly
};

// The text that starts a given-up unkey's failure.
inline constexpr const char* MayStillBeKeyedText = "the transmitter may still be keyed: ";

// Unkeys the key; nothing when it is unkeyed, or "the transmitter may still be keyed: " with the
// last failure. A try that begins after the span has passed is not made, but the second (the
// first after reconnecting) always is.
std::optional<TKeyError> UnkeyOrGiveUp(TTransmitterKey& key, TRetryClock& clock, TUnkeyRetry retry = {});

}  // namespace tonkarel::keying
