#pragma once
// The wall-clock moment of a live input's first frame, read from when each block arrives as
// "arrival - frames so far / rate". A block's last frame was recorded a little before it arrived,
// never after, so the lowest reading of the last half second is taken: it drops the scheduling
// jitter, and over half a second a card's clock a few percent off the system's moves it by a few
// milliseconds at most. A reading far later than that (LongestLateness) is a late block, ignored
// when alone; two in a row are a gap in the stream (samples lost to an overrun, a suspended
// source, the wall clock set forward), and the readings start afresh from them. Two late blocks
// that arrive together (less than half a block apart) are no gap but a backlog handed over at
// once, as a sound server that was held up does: the frames are whole, and the start stays.

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace tonkarel::soundin {

class TLiveStreamStart {
public:
    using TClock = std::chrono::system_clock;
    static constexpr std::chrono::milliseconds Window{500};
    static constexpr std::chrono::milliseconds LongestLateness{100};

    explicit TLiveStreamStart(double rate) : rate_(rate) {}

    // A block of `frames` arrived at `arrivedAt`; returns the best reading now.
    TClock::time_point Arrived(std::size_t frames, TClock::time_point arrivedAt);

private:
    struct TReading {
        TClock::time_point ArrivedAt;
        TClock::time_point Start;
        TClock::duration Span;  // of the block read
    };
    TClock::time_point Lowest() const;

    double rate_;
    double framesSoFar_ = 0.0;
    std::vector<TReading> readings_;  // of the last Window, oldest first
    std::vector<TReading> late_;      // the late reading just before, if the last was late
    std::optional<TClock::time_point> lastArrival_;
};

}  // namespace tonkarel::soundin
