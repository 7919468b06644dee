/*
 * Carries tone samples from the call queue into the audio output's buffers and steps the
 * transmitter's key along with them. Begin resets the stream's state and queues the lead-in; each
 * Fill then fills one buffer, taking calls through the key's own call source when a key is open.
 * CatchUp turns the output's count of played buffers into timeline events, and AdvanceKey passes
 * the resulting positions to the key control. Without an open key, the steps that drive it do
 * nothing and report no error.
 */
#include "onair/AirStream.h"

#include <algorithm>
#include <stdexcept>

#include "AudioIO/TAudioOut.h"
#include "signal/BufferFill.h"
#include "signal/ToneGroups.h"

namespace tonkarel::onair {

TAirStream::TAirStream(audio::TAudioOut& output, signal::TSignalState& signal, signal::TCallSource& calls)
    : output_(output), signal_(signal), calls_(calls) {}

std::optional<std::string> TAirStream::OpenKey(const TKeyOpener& open, const keying::TKeyLine& line,
                                               keying::TKeyTiming timing) {
    return keying_.Open(open, line, timing, signal_, calls_, timeline_);
}

void TAirStream::Begin(std::size_t leadIn) {
    signal_.PendingSamples.clear();
    timeline_.Restart();
    // CatchUp compares this with the output's own count, so that count must start from zero with
    // the stream too, or earlier buffers would be taken as played from this one.
    playedBuffers_ = 0;
    lastCallLast_.reset();
    try {
        idleGroupSamples_ = IdleGroupSamples(signal_);
    } catch (const std::invalid_argument&) {
        // A state that cannot make its tones: every fill says so, and carries silence.
        idleGroupSamples_ = 0;
    }
    // Run mode keys before the first sample, so the lead-in holds the TX delay; calls mode puts
    // the TX delay before each call that keys.
    const std::size_t groups = keying_.IsOpen() ? keying_.LeadInGroups(leadIn) : leadIn;
    for (std::size_t group = 0; group < groups; ++group) signal::AppendIdleGroup(signal_);
}

std::optional<std::string> TAirStream::KeyStreamStarting() {
    if (!keying_.IsOpen()) return std::nullopt;
    if (auto error = keying_.Control().StreamStarting(keying::TKeyClock::now())) {
        keying_.Release();
        return error->Line();
    }
    return std::nullopt;
}

std::optional<std::string> TAirStream::Fill(std::span<signal::Sample> buffer) {
    signal::TCallSource& calls = keying_.IsOpen() ? keying_.Calls() : calls_;
    const auto failure = signal::FillBufferOrSilence(signal_, calls, timeline_, buffer);
    if (keying_.IsOpen()) keying_.FillDone();
    // A call leaves NotDone once it is done, so its last sample is kept here for TakenAllHanded to
    // measure the tail from.
    if (const std::vector<signal::TTimelineEntry> inFlight = timeline_.NotDone(); !inFlight.empty())
        lastCallLast_ = std::max(lastCallLast_.value_or(0), inFlight.back().Last);
    return failure;
}

std::vector<signal::TTimelineEvent> TAirStream::CatchUp() {
    for (; playedBuffers_ < output_.PlayedCount(); ++playedBuffers_) timeline_.BufferPlayed();
    return timeline_.TakeEvents();
}

std::optional<keying::TKeyError> TAirStream::AdvanceKey() {
    if (!keying_.IsOpen()) return std::nullopt;
    // The timeline learns of played buffers in CatchUp, so run that first or the key is stepped on
    // an old position.
    return keying_.Control().Advance(timeline_.Started(), timeline_.Played(), keying::TKeyClock::now());
}

std::optional<keying::TKeyError> TAirStream::TickKey() {
    if (!keying_.IsOpen()) return std::nullopt;
    return keying_.Control().Tick(keying::TKeyClock::now());
}

void TAirStream::StreamEnded() {
    if (keying_.IsOpen()) keying_.Control().StreamEnded(keying::TKeyClock::now());
}

std::optional<keying::TKeyError> TAirStream::SuspendKey() {
    if (!keying_.IsOpen()) return std::nullopt;
    return keying_.Control().Suspend();
}

void TAirStream::KeyResumed() {
    if (keying_.IsOpen()) keying_.Control().Resumed(timeline_.Handed());
}

std::optional<std::string> TAirStream::UnkeyNow() {
    if (!keying_.IsOpen()) return std::nullopt;
    if (auto error = keying_.Control().UnkeyNow()) return error->Line();
    return std::nullopt;
}

std::optional<keying::TKeyClock::time_point> TAirStream::KeyDeadline() const {
    if (!keying_.IsOpen()) return std::nullopt;
    return keying_.Control().NextDeadline();
}

bool TAirStream::TakenAllHanded(std::size_t tail) const {
    const std::vector<signal::TTimelineEntry> inFlight = timeline_.NotDone();
    if (!inFlight.empty() && inFlight.back().Last >= timeline_.Handed()) return false;
    // Last is a sample's index and Handed a count: for a call ending at 4999, a tail of 2 and idle
    // groups of 1000 samples, 6999 must be below Handed, so this turns true at 7000. With no call
    // seen since Begin it is true at once.
    return !lastCallLast_ || *lastCallLast_ + tail * idleGroupSamples_ < timeline_.Handed();
}

std::vector<std::string> TAirStream::NotDone() const {
    std::vector<std::string> calls;
    for (const signal::TTimelineEntry& entry : timeline_.NotDone()) calls.push_back(entry.Label);
    return calls;
}

std::vector<std::string> TAirStream::TakeNotDone() {
    // Buffers already played are counted first, so a call that has finished is not returned as not
    // done.
    CatchUp();
    std::vector<std::string> calls = NotDone();
    timeline_.Restart();
    // Skips the buffers played so far, which would otherwise be counted against the restarted
    // timeline.
    playedBuffers_ = output_.PlayedCount();
    return calls;
}

}  // namespace tonkarel::onair
