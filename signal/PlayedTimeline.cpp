/*
 * Follows marked ranges of the stream with two counters, samples handed and samples played, and a
 * queue of the buffer sizes between them. Handing adds a size to the first counter and the queue;
 * playing moves the oldest size to the second, so played plus the queued sizes equals handed.
 * TakeEvents compares the ranges with these counters and changes what is held, so events are given
 * out once.
 */
#include "signal/PlayedTimeline.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace tonkarel::signal {
namespace {

TStreamPosition PositionOf(const TTimelineEvent& event) {
    return event.Step == TTimelineStep::OnAir ? event.Entry.First : event.Entry.Last;
}

}  // namespace

void TPlayedTimeline::Restart() { *this = TPlayedTimeline(); }

std::uint64_t TPlayedTimeline::Mark(std::string label, TStreamPosition first, TStreamPosition last) {
    const std::uint64_t id = nextId_++;
    held_.push_back({TTimelineEntry{id, std::move(label), first, std::max(first, last)}});
    return id;
}

void TPlayedTimeline::BufferHanded(std::size_t samples) {
    out_.push_back(samples);
    handed_ += samples;
}

bool TPlayedTimeline::BufferPlayed() {
    if (out_.empty()) return false;
    played_ += out_.front();
    out_.pop_front();
    return true;
}

TStreamPosition TPlayedTimeline::Started() const noexcept { return out_.empty() ? played_ : played_ + out_.front(); }

std::vector<TTimelineEvent> TPlayedTimeline::TakeEvents() {
    const TStreamPosition started = Started();
    std::vector<TTimelineEvent> events;
    for (THeld& held : held_) {
        // Positions count from 0, so a start of 4098 covers samples 0 to 4097 and the comparison
        // is strict.
        if (!held.OnAirTaken && held.Entry.First < started) {
            held.OnAirTaken = true;
            events.push_back({TTimelineStep::OnAir, held.Entry});
        }
        // Played never passes Started, so a done entry has always gone on air first.
        if (held.Entry.Last < played_) events.push_back({TTimelineStep::Done, held.Entry});
    }
    // The same test as for the done event above; if they differed, an entry could vanish
    // unreported or be reported twice.
    std::erase_if(held_, [this](const THeld& held) { return held.Entry.Last < played_; });
    std::ranges::stable_sort(events, [](const TTimelineEvent& a, const TTimelineEvent& b) {
        return std::tuple(PositionOf(a), a.Step, a.Entry.Id) < std::tuple(PositionOf(b), b.Step, b.Entry.Id);
    });
    return events;
}

std::vector<TTimelineEntry> TPlayedTimeline::NotDone() const {
    std::vector<TTimelineEntry> entries;
    // Finished entries stay in held_ until TakeEvents runs, so they are filtered out here.
    for (const THeld& held : held_)
        if (held.Entry.Last >= played_) entries.push_back(held.Entry);
    return entries;
}

}  // namespace tonkarel::signal
