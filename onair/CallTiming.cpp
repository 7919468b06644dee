#include "onair/CallTiming.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "onair/StreamKeying.h"
#include "signal/ToneGroups.h"
#include "signal/ToneSynth.h"

namespace tonkarel::onair {
namespace {

using std::chrono::milliseconds;

// How many readings of the sound system's position the origin is the median of.
constexpr std::size_t Readings = 10;

// Appends `count` samples of the idle tone: the idle pattern held until the call's position.
void AppendHold(signal::TSignalState& signal, std::uint64_t count) {
    while (count > 0) {
        const auto tone = signal::CachedTone(signal, signal.ToneTable[signal::IdleToneIndex], signal::IdleGroupIdleMs);
        const auto part = std::min<std::uint64_t>(count, tone.size());
        signal.PendingSamples.append(tone.first(static_cast<std::size_t>(part)));
        count -= part;
    }
}

}  // namespace

// The position playing at `when`, by a straight line through the readings (least squares): the
// server's playing rate drifts a little around the nominal one as it keeps its buffer filled.
// A line whose rate is far from the nominal one (too few readings, or a jump) gives way to the
// nominal rate through the median reading.
double TCallTiming::PositionAt(std::chrono::system_clock::time_point when, double rate) const {
    const auto since = [&](std::chrono::system_clock::time_point at) {
        return std::chrono::duration<double>(at - readings_.back().At).count();
    };
    const double last = static_cast<double>(readings_.back().Position);
    double meanT = 0, meanP = 0;
    for (const THeardPosition& reading : readings_) {
        meanT += since(reading.At);
        meanP += static_cast<double>(reading.Position) - last;
    }
    meanT /= static_cast<double>(readings_.size());
    meanP /= static_cast<double>(readings_.size());
    double covariance = 0, variance = 0;
    for (const THeardPosition& reading : readings_) {
        const double t = since(reading.At) - meanT;
        covariance += t * (static_cast<double>(reading.Position) - last - meanP);
        variance += t * t;
    }
    const double slope = variance > 0 ? covariance / variance : 0;
    if (readings_.size() >= 4 && std::fabs(slope / rate - 1) < 0.01)
        return last + meanP + slope * (since(when) - meanT);
    std::vector<double> origins;
    for (const THeardPosition& reading : readings_)
        origins.push_back(since(reading.At) - (static_cast<double>(reading.Position) - last) / rate);
    std::nth_element(origins.begin(), origins.begin() + static_cast<std::ptrdiff_t>(origins.size() / 2), origins.end());
    return last + (since(when) - origins[origins.size() / 2]) * rate;
}

std::optional<std::string> TCallTiming::TakeFirstCall() {
    placedAt_.reset();
    return feed_.TakeFirstCall();
}

void TCallTiming::BeforeFill(signal::TSignalState& signal, const signal::TPlayedTimeline& timeline,
                             std::size_t bufferSamples, const THeard& readHeard) {
    holding_ = false;
    // The fill takes a call only when the pending samples run short of the buffer.
    if (feed_.QueueHeld() || signal.PendingSamples.size() >= bufferSamples) return;
    const auto instant = feed_.NextCallInstant();
    if (!instant) return;
    const signal::TStreamPosition next = timeline.Handed() + signal.PendingSamples.size();
    if (placedAt_ && *placedAt_ == next) return;  // cut to length already: the call goes now
    const std::optional<THeardPosition> heard = readHeard();
    if (!heard) {
        feed_.NextCallLate(milliseconds(0), false);
        return;
    }
    // Readings from before a pause of the timed calls may belong to another stretch of playing.
    if (heard->At - lastReading_ > std::chrono::seconds(2)) readings_.clear();
    lastReading_ = heard->At;
    readings_.push_back(*heard);
    if (readings_.size() > Readings) readings_.pop_front();
    // The stream position heard at the instant the transmitter is to send the first sample.
    const double target = PositionAt(instant->At - txOffset_, signal.SampleRate);
    const double ahead = target - static_cast<double>(next);
    if (ahead < 0) {
        const auto late = milliseconds(static_cast<std::int64_t>(std::ceil(-ahead * 1000 / signal.SampleRate)));
        feed_.NextCallLate(late, instant->RefuseLate);
        // A refused call is out of the queue; the next one is looked at with the next buffer.
        holding_ = instant->RefuseLate;
        return;
    }
    const auto gap = static_cast<std::uint64_t>(std::llround(ahead));
    // Whole idle groups until the call is less than one away.
    if (gap >= IdleGroupSamples(signal)) {
        holding_ = true;
        return;
    }
    AppendHold(signal, gap);
    placedAt_ = next + gap;
}

}  // namespace tonkarel::onair
