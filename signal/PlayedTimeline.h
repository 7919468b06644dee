#pragma once
// What has been played: marked ranges of the stream (a call, or any event hung on a stream position)
// against the buffers the device has played.
//
// Positions count samples since the stream started (0 is its first sample). The fill side marks
// each range as it generates it, with the positions of its first and last sample, and reports every
// buffer it hands to the device, in order. The device side reports each buffer played, in the same
// order (devices return buffers in the order written). From that the timeline tells:
//   - on air: the buffer that holds the entry's first sample has started playing, that is every
//     buffer before it has been played (a buffer playing now is the oldest one not yet played);
//   - done: the entry's last sample has been played;
//   - not done: entries marked but not wholly played, oldest mark first (what to send again when
//     the device went away).
// Each entry goes on air once and is done once, and is forgotten once done has been taken.
//
//   TPlayedTimeline timeline;
//   auto id = timeline.Mark("123456", first, last);    // as the call's group is generated
//   timeline.BufferHanded(4098);                        // as each buffer goes to the device
//   timeline.BufferPlayed();                            // at each buffer the device gives back played
//   for (const TTimelineEvent& e : timeline.TakeEvents()) ...  // "on air 123456", "sent 123456"
//
// A point event (key down at a position, say) is an entry whose first and last sample are the same.
// Pure bookkeeping: nothing here knows of devices or threads.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tonkarel::signal {

using TStreamPosition = std::uint64_t;

struct TTimelineEntry {
    std::uint64_t Id = 0;       // given by Mark, 0, 1, 2, ... in marking order since the last Restart
    std::string Label;          // the marker's name for it, such as the call number
    TStreamPosition First = 0;  // position of its first sample
    TStreamPosition Last = 0;   // position of its last sample; never before First

    bool operator==(const TTimelineEntry&) const = default;
};

enum class TTimelineStep {
    OnAir,  // its first sample's buffer has started playing
    Done,   // its last sample has been played
};

struct TTimelineEvent {
    TTimelineStep Step = TTimelineStep::OnAir;
    TTimelineEntry Entry;

    bool operator==(const TTimelineEvent&) const = default;
};

class TPlayedTimeline {
public:
    // A new stream: positions count from 0 again, and every entry held is forgotten.
    void Restart();

    // --- the fill side
    // Marks the samples from `first` to `last` (both included; `last` is raised to `first` if it
    // lies before it) and returns the entry's id. Marks may come in any order and may lie ahead of
    // what has been handed.
    std::uint64_t Mark(std::string label, TStreamPosition first, TStreamPosition last);
    // The next `samples` samples of the stream went to the device as one buffer.
    void BufferHanded(std::size_t samples);

    // --- the device side
    // The oldest buffer handed and not yet played has been played. False, changing nothing, when
    // no buffer is out.
    bool BufferPlayed();

    // --- what is known
    TStreamPosition Handed() const noexcept { return handed_; }  // samples handed to the device
    TStreamPosition Played() const noexcept { return played_; }  // samples played
    // The end of the buffer playing now (the oldest one out), or Played() when none is out:
    // every sample before it is playing or played.
    TStreamPosition Started() const noexcept;
    std::size_t BuffersOut() const noexcept { return out_.size(); }

    // What went on air and what was done since the last call, in stream order: by the position
    // of the first sample (on air) or the last (done), on air first at the same position, then by
    // id. An entry's on-air event always comes before its done event.
    std::vector<TTimelineEvent> TakeEvents();

    // Entries whose last sample has not been played, in marking order.
    std::vector<TTimelineEntry> NotDone() const;

private:
    struct THeld {
        TTimelineEntry Entry;
        bool OnAirTaken = false;
    };

    std::deque<THeld> held_;       // in marking order; done ones leave at TakeEvents
    std::deque<std::size_t> out_;  // sizes of the buffers handed and not yet played, oldest first
    TStreamPosition handed_ = 0;
    TStreamPosition played_ = 0;
    std::uint64_t nextId_ = 0;
};

}  // namespace tonkarel::signal
