#include "soundin/LiveStreamStart.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace tonkarel::soundin {

TLiveStreamStart::TClock::time_point TLiveStreamStart::Lowest() const {
    return std::min_element(readings_.begin(), readings_.end(),
                            [](const TReading& a, const TReading& b) { return a.Start < b.Start; })
        ->Start;
}

TLiveStreamStart::TClock::time_point TLiveStreamStart::Arrived(std::size_t frames, TClock::time_point arrivedAt) {
    framesSoFar_ += static_cast<double>(frames);
    const auto seconds = [](double value) {
        return std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(value));
    };
    const TReading reading{arrivedAt, arrivedAt - seconds(framesSoFar_ / rate_),
                           seconds(static_cast<double>(frames) / rate_)};
    // Blocks handed over together (a backlog) are read against what came before them: no time has
    // passed for the readings. Otherwise the newest reading stays whatever its age: after a stall
    // it is what a late block is late against.
    const bool together = lastArrival_ && arrivedAt - *lastArrival_ < reading.Span / 2;
    lastArrival_ = arrivedAt;
    if (!together) {
        const auto kept = readings_.empty() ? std::optional<TReading>() : std::optional<TReading>(readings_.back());
        std::erase_if(readings_, [&](const TReading& old) { return old.ArrivedAt < arrivedAt - Window; });
        if (readings_.empty() && kept) readings_.push_back(*kept);
    }
    if (!readings_.empty() && reading.Start > Lowest() + LongestLateness) {
        // A gap shows in late blocks that go on arriving at their pace; a backlog comes at once.
        if (!late_.empty() && !together) {
            readings_ = {late_.back(), reading};
            late_.clear();
        } else {
            late_ = {reading};
        }
    } else {
        late_.clear();
        readings_.push_back(reading);
    }
    return Lowest();
}

}  // namespace tonkarel::soundin
