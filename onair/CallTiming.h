#pragma once
// Calls in step: a call that carries an instant goes on air with its first sample heard at that
// instant, so that every transmitter of a network sends it at once. From where playing is now
// (the sound system's own reading, its latency counted) the engine knows which stream position
// will be heard at the instant, less the transmitter's own delay (txoffset); the stream holds the
// idle pattern up to that position, cutting only an idle group short, and the call's group
// starts there. A call whose position has already been generated is late: sent at once (or
// refused, as the call asks), and the feed is told by how much.
//
// The sound system's reading is coarse on some servers (PipeWire reports by its quantum): while a
// call with an instant waits, every fill reads it again, and the instant is placed by the median
// of the last readings' stream origins (the system time at which position 0 was, or would have
// been, heard), which the stream's steady rate makes one number.
//
// It stands between the engine's fill and its feed: BeforeFill runs before each buffer is filled,
// and while it holds, the fill sends idle groups.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "onair/CallFeed.h"
#include "signal/CallSource.h"
#include "signal/PlayedTimeline.h"
#include "signal/SignalState.h"

namespace tonkarel::onair {

// The stream position heard at a moment of the system clock.
struct THeardPosition {
    signal::TStreamPosition Position = 0;
    std::chrono::system_clock::time_point At;
};

class TCallTiming final : public signal::TCallSource {
public:
    // Calls from `feed`, which must outlive it; `txOffset` is how long the transmitter takes to
    // put on air what it is given.
    TCallTiming(TCallFeed& feed, std::chrono::milliseconds txOffset) : feed_(feed), txOffset_(txOffset) {}

    // Before the fill of a buffer of `bufferSamples`: holds the stream, or cuts the idle short, for
    // the next call's instant. `heard` reads where playing is, or gives nothing when the device
    // cannot tell; a call with an instant then goes as it comes, logged late by 0 ms.
    using THeard = std::function<std::optional<THeardPosition>()>;
    void BeforeFill(signal::TSignalState& signal, const signal::TPlayedTimeline& timeline, std::size_t bufferSamples,
                    const THeard& heard);

    bool QueueHeld() const override { return holding_ || feed_.QueueHeld(); }
    std::optional<std::string> TakeFirstCall() override;
    void CallRejected(std::string_view entry, std::string_view reason) override { feed_.CallRejected(entry, reason); }

private:
    TCallFeed& feed_;
    std::chrono::milliseconds txOffset_;
    bool holding_ = false;
    double PositionAt(std::chrono::system_clock::time_point when, double rate) const;

    // The latest readings of the position playing, and when the last one was read.
    std::deque<THeardPosition> readings_;
    std::chrono::system_clock::time_point lastReading_;
    // Where the next call starts, once the idle before it has been cut to length.
    std::optional<signal::TStreamPosition> placedAt_;
};

}  // namespace tonkarel::onair
