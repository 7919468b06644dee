#pragma once
// One stream on air, for a front-end that owns the audio component and its loop (the window) as
// for the engine's own run (TOnAir): the signal state it fills from, the played timeline that
// says when each call was heard, the catch-up of the buffers the device has played, and the
// transmitter's key with its TX delay. It drives no device itself: the front-end calls Play,
// FinishPlay and AbortPlay, and calls in here from the component's handlers.
//
//   stream.OpenKey(...);                      // optional: without, nothing is keyed
//   stream.Begin(leadIn);  output.Play(...);  // Start
//   stream.Fill(buffer);                      // OnFillBuffer
//   stream.CatchUp();  stream.AdvanceKey();   // after every message, or on a timer
//   stream.StreamEnded();                     // OnStop: the tail runs, then the key comes up

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "keying/KeyControl.h"
#include "keying/KeyLine.h"
#include "onair/StreamKeying.h"
#include "signal/CallSource.h"
#include "signal/PlayedTimeline.h"
#include "signal/SignalState.h"

namespace tonkarel::audio {
class TAudioOut;
}

namespace tonkarel::onair {

class TAirStream {
public:
    // Fills `signal` (its rate, table and level set by the caller) with calls from `calls`, for
    // `output`; all three must outlive the stream.
    TAirStream(audio::TAudioOut& output, signal::TSignalState& signal, signal::TCallSource& calls);

    // Opens the key (driven to "not keyed") for the streams from now on. Returns the failure's
    // text; nothing is keyed then.
    std::optional<std::string> OpenKey(const TKeyOpener& open, const keying::TKeyLine& line, keying::TKeyTiming timing);
    bool KeyOpen() const { return keying_.IsOpen(); }

    // Before Play: a new stream, `leadIn` idle groups first (in run mode at least the TX delay's
    // when something is keyed).
    void Begin(std::size_t leadIn);
    // Before the stream's first sample plays: in run mode, keys. Returns the key's failure; the
    // key is let go then and nothing is to be sent.
    std::optional<std::string> KeyStreamStarting();

    // Fills one device buffer. Returns the generator's failure (the buffer then carries silence).
    std::optional<std::string> Fill(std::span<signal::Sample> buffer);
    // Hands a buffer filled elsewhere (a sample source) to the timeline.
    void Handed(std::size_t samples) { timeline_.BufferHanded(samples); }
    const signal::TPlayedTimeline& Timeline() const { return timeline_; }

    // Brings the timeline up to the buffers the device has played; returns what was heard since.
    std::vector<signal::TTimelineEvent> CatchUp();
    // Keys and unkeys as the stream has played. An error means: stop the sound.
    std::optional<keying::TKeyError> AdvanceKey();
    // The clock has moved: the tail's end, the timeout. An error means: stop the sound.
    std::optional<keying::TKeyError> TickKey();
    // Every sample has been played and the device has closed: the tail runs from now.
    void StreamEnded();
    // The process is about to stop (Ctrl-Z): unkeys at once; once it goes on, KeyResumed keys
    // again behind the TX delay where the stream was keyed.
    std::optional<keying::TKeyError> SuspendKey();
    void KeyResumed();
    // Unkeys at once (the key stays open); the failure's text, if unkeying failed.
    std::optional<std::string> UnkeyNow();
    // Unkeys at once and lets the key go.
    std::optional<std::string> ReleaseKey() { return keying_.Release(); }
    bool Keyed() const { return keying_.IsOpen() && keying_.Control().Keyed(); }
    // The key has come up after the stream ended, with nothing left to do.
    bool KeyFinished() const { return keying_.IsOpen() && keying_.Control().Finished(); }
    // When TickKey next has something to do, if ever.
    std::optional<keying::TKeyClock::time_point> KeyDeadline() const;

    // Every call taken has been handed to the device whole, with `tail` idle groups after the last.
    bool TakenAllHanded(std::size_t tail) const;
    // The calls taken and not wholly played, in the order taken.
    std::vector<std::string> NotDone() const;
    // NotDone, once: the timeline starts afresh at the buffers played so far.
    std::vector<std::string> TakeNotDone();

private:
    audio::TAudioOut& output_;
    signal::TSignalState& signal_;
    signal::TCallSource& calls_;
    signal::TPlayedTimeline timeline_;
    int playedBuffers_ = 0;
    std::uint64_t idleGroupSamples_ = 0;
    // The last sample of the last call taken, once one has been.
    std::optional<signal::TStreamPosition> lastCallLast_;
    TStreamKeying keying_;
};

}  // namespace tonkarel::onair
