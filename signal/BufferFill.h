#pragma once
// Keeps the sample stream going, one device buffer at a time.

#include <optional>
#include <span>
#include <string>

#include "signal/CallSource.h"
#include "signal/PlayedTimeline.h"
#include "signal/SignalState.h"

namespace tonkarel::signal {

// Tops up the pending samples when they hold fewer than the buffer needs, with the next queued call's
// group or, when the queue is held or empty, the idle group; then moves exactly buffer.size() samples
// from the front of the pending samples into the buffer.
//
// An entry that is not a call number is dropped without a sound and reported through
// calls.CallRejected; the next entry is taken instead, so the buffer is always filled completely and
// no half call reaches the stream. A buffer longer than one group gets as many groups as it needs.
// Throws std::invalid_argument only when the state's rate or level cannot make the table's tones.
void FillBuffer(TSignalState& state, TCallSource& calls, std::span<Sample> buffer);

// FillBuffer for a device, which must always get a whole buffer back: should the generator fail,
// the buffer carries silence instead and the failure's text is returned.
std::optional<std::string> FillBufferOrSilence(TSignalState& state, TCallSource& calls, std::span<Sample> buffer);

// The same fills for a stream whose playing is followed on `timeline`: each call taken is marked,
// labelled with its number, from its group's first sample to its last (in the order taken), and the
// buffer is handed to the timeline, silence included. The timeline's positions must be this stream's:
// restart it whenever the pending samples are emptied for a new stream.
void FillBuffer(TSignalState& state, TCallSource& calls, TPlayedTimeline& timeline, std::span<Sample> buffer);
std::optional<std::string> FillBufferOrSilence(TSignalState& state, TCallSource& calls, TPlayedTimeline& timeline,
                                               std::span<Sample> buffer);

}  // namespace tonkarel::signal
