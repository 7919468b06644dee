#include "soundin/LiveStreamStart.h"

#include <algorithm>
#include <utility>

namespace tonkarel::soundin {

TLiveStreamStart::TClock::time_point TLiveStreamStart::Lowest() const {
    return std::min_element(readings_.begin(), readings_.end(),
                            [](const TReading& a, const TReading& b) { return a.Start < b.Start; })
        ->Start;
}

TLiveStreamStart::TClock::time_point TLiveStreamStart::Arrived(std::size_t frames, TClock::time_point arrivedAt) {
    framesSoFar_ += static_cast<double>(frames);
    const TReading reading{arrivedAt, arrivedAt - std::chrono::duration_cast<TClock::duration>(
                                                      std::chrono::duration<double>(framesSoFar_ / rate_))};
    std::erase_if(readings_, [&](const TReading& old) { return old.ArrivedAt < arrivedAt - Window; });
    if (!readings_.empty() && reading.Start > Lowest() + LongestLateness) {
        late_.push_back(reading);
        if (late_.size() >= 2) readings_ = std::exchange(late_, {});
    } else {
        late_.clear();
        readings_.push_back(reading);
    }
    return Lowest();
}

}  // namespace tonkarel::soundin
