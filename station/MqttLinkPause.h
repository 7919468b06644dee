#pragma once
// How long the MQTT link waits before its next attempt to reach a broker: at once after a
// connection that worked is lost, then a pause that doubles from the first to the longest. The
// longest is kept short, so that a broker that comes back is found again within a second.

#include <algorithm>
#include <chrono>

namespace tonkarel::station {

class TReconnectPause {
public:
    using TDuration = std::chrono::milliseconds;
    static constexpr TDuration First{50};
    static constexpr TDuration Longest{500};

    // The pause before the next attempt; each call after a failure doubles it, up to Longest.
    TDuration Next() {
        const TDuration pause = next_;
        next_ = next_ == TDuration::zero() ? First : std::min(next_ * 2, Longest);
        return pause;
    }
    // A connection worked (or the network changed): the next attempt goes at once.
    void Reset() { next_ = TDuration::zero(); }

private:
    TDuration next_ = TDuration::zero();
};

}  // namespace tonkarel::station
