/*
 * Fills device buffers from the pending samples, appending whole groups until enough are held. The
 * public forms share one path and differ in whether a timeline follows the stream and whether an
 * exception turns into silence. Samples left over stay in the state and open the next buffer, so a
 * group may span several buffers.
 */
#include "signal/BufferFill.h"

#include <algorithm>
#include <exception>

#include "signal/CallNumber.h"
#include "signal/ToneGroups.h"

namespace tonkarel::signal {
namespace {

void AppendNextGroup(TSignalState& state, TCallSource& calls, TPlayedTimeline* timeline) {
    if (!calls.QueueHeld()) {
        while (auto entry = calls.TakeFirstCall()) {
            // Checked as a whole before any tone, so a bad entry leaves nothing behind.
            if (auto problem = CallNumberProblem(*entry)) {
                calls.CallRejected(*entry, *problem);
                continue;
            }
            // Pending samples follow the last one handed, so their positions are known.
            const TStreamPosition first = timeline ? timeline->Handed() + state.PendingSamples.size() : 0;
            AppendCallGroup(state, *entry);
            // The count after appending is one past the group's last sample, hence the minus 1:
            // with 4098 handed and 100 samples pending before, 5100 after, the call is marked from
            // 4198 to 9197.
            if (timeline) timeline->Mark(*entry, first, timeline->Handed() + state.PendingSamples.size() - 1);
            return;
        }
    }
    // Also reached when the queue held nothing but rejected entries.
    AppendIdleGroup(state);
}

void Fill(TSignalState& state, TCallSource& calls, TPlayedTimeline* timeline, std::span<Sample> buffer) {
    while (state.PendingSamples.size() < buffer.size()) AppendNextGroup(state, calls, timeline);
    state.PendingSamples.take_front(buffer);
}

std::optional<std::string> FillOrSilence(TSignalState& state, TCallSource& calls, TPlayedTimeline* timeline,
                                         std::span<Sample> buffer) {
    std::optional<std::string> failure;
    try {
        Fill(state, calls, timeline, buffer);
    } catch (const std::exception& error) {
        std::ranges::fill(buffer, ZeroLine);
        failure = error.what();
    }
    // Done after a failure too: the silent buffer also goes to the device, and BufferPlayed takes
    // off one size for each buffer played.
    if (timeline) timeline->BufferHanded(buffer.size());
    return failure;
}

}  // namespace

void FillBuffer(TSignalState& state, TCallSource& calls, std::span<Sample> buffer) {
    Fill(state, calls, nullptr, buffer);
}

std::optional<std::string> FillBufferOrSilence(TSignalState& state, TCallSource& calls, std::span<Sample> buffer) {
    return FillOrSilence(state, calls, nullptr, buffer);
}

void FillBuffer(TSignalState& state, TCallSource& calls, TPlayedTimeline& timeline, std::span<Sample> buffer) {
    Fill(state, calls, &timeline, buffer);
    // Must follow the fill, because marks are placed at Handed() plus the pending count; counting
    // this buffer earlier would shift them by its length.
    timeline.BufferHanded(buffer.size());
}

std::optional<std::string> FillBufferOrSilence(TSignalState& state, TCallSource& calls, TPlayedTimeline& timeline,
                                               std::span<Sample> buffer) {
    return FillOrSilence(state, calls, &timeline, buffer);
}

}  // namespace tonkarel::signal
