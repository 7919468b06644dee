#pragma once
// The ALSA writer's account of its stream, in frames counted from the open: what the queued
// buffers hold, how much of it has been handed to the device, and how much has been heard. It
// decides which buffers are done (each only once its last frame has been heard, oldest first),
// what the next write takes from which buffer, what a pause that drops the device's ring writes
// again, and what a reset returns. It calls no ALSA and keeps no thread: the device reads the
// stream's state and delay and tells it what happened.
//
// The device's delay is believed only as far as it can be true: it never makes the heard position
// go back, and a stream that is prepared but not started plays nothing, whatever delay it
// reports. Once the stream has run dry, some plugins (pulse) go on reporting delays of the old
// stream after the recovery, so from then on the heard position also never runs ahead of the
// clock since the stream was first seen playing again.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace tonkarel::audio {

// What the device says of its stream, as the writer reads it.
struct TAlsaStreamReport {
    enum class TState {
        NotStarted,  // prepared and not yet started: nothing plays
        Playing,     // running: Delay frames written are still to be heard
        RanDry,      // stopped by an underrun, or the delay could not be read: all written is heard
    };
    TState State = TState::NotStarted;
    std::uint64_t Delay = 0;
};

class TAlsaWriterLedger {
public:
    using TClock = std::chrono::steady_clock;

    // One stretch of a queued buffer that the next write takes: `Frames` frames from frame
    // `Offset` of the buffer at `Buffer` in the queue (0 is the oldest).
    struct TPiece {
        std::size_t Buffer = 0;
        std::uint64_t Offset = 0;
        std::uint64_t Frames = 0;
        bool operator==(const TPiece&) const = default;
    };

    TAlsaWriterLedger(std::uint64_t ringFrames, unsigned rate);

    // A buffer of `frames` frames joins the queue.
    void Queue(std::uint64_t frames);

    // The pieces that fit in the room the ring has (its size less the sound not yet heard), in
    // the order they are to be written. `pieces` is cleared first; its storage is reused.
    void PiecesToWrite(std::vector<TPiece>& pieces) const;
    // The device took `frames` frames of those pieces, from the first on.
    void Wrote(std::uint64_t frames);

    // What the device said of its stream at `now`.
    void Heard(const TAlsaStreamReport& report, TClock::time_point now);

    // How many of the oldest buffers have been heard to their last frame. They leave the ledger;
    // the caller returns as many from its queue.
    std::size_t TakeHeardBuffers();

    // A pause: the device now holds its position (a pause of its own). Until the stream plays
    // again the clock does not run for it.
    void Held();
    // The device dropped what it held (a pause without one of its own, or an unpause refused):
    // what was written and not heard is written again from where the listener is.
    void Dropped();
    // A reset: every queued buffer is returned, unheard; how many.
    std::size_t ReturnAll();

    std::size_t QueuedBuffers() const { return queued_.size(); }
    std::uint64_t Written() const { return written_; }
    std::uint64_t HeardFrames() const { return heard_; }
    std::uint64_t InRing() const { return written_ - heard_; }
    std::uint64_t Unwritten() const { return queuedEnd_ - written_; }
    std::uint64_t Room() const;
    // Frames still to be heard before the oldest buffer is done, once all of it has been written.
    std::optional<std::uint64_t> OldestDueIn() const;

private:
    std::uint64_t BelievedHeard(const TAlsaStreamReport& report, TClock::time_point now);

    const std::uint64_t ringFrames_;
    const unsigned rate_;
    std::deque<std::uint64_t> queued_;  // frames of each queued buffer, oldest first
    std::uint64_t returned_ = 0;        // end of the buffers already returned
    std::uint64_t queuedEnd_ = 0;       // end of the newest queued buffer
    std::uint64_t written_ = 0;         // frames handed to the device
    std::uint64_t heard_ = 0;           // frames heard, as of the last report

    // Set once the stream has run dry: heard frames are then also held to the clock, from the
    // first report of the stream playing again.
    bool clockBound_ = false;
    struct TOrigin {
        std::uint64_t Heard;
        TClock::time_point At;
    };
    std::optional<TOrigin> playingSince_;
};

}  // namespace tonkarel::audio
