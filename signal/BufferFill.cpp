#include "signal/BufferFill.h"

#include <algorithm>
#include <exception>

#include "signal/CallNumber.h"
#include "signal/ToneGroups.h"

namespace tonkarel::signal {
namespace {

void AppendNextGroup(TSignalState& state, TCallSource& calls)
{
    if (!calls.QueueHeld()) {
        while (auto entry = calls.TakeFirstCall()) {
            // Checked as a whole before any tone, so a bad entry leaves nothing behind.
            if (auto problem = CallNumberProblem(*entry)) {
                calls.CallRejected(*entry, *problem);
                continue;
            }
            AppendCallGroup(state, *entry);
            return;
        }
    }
    AppendIdleGroup(state);
}

}  // namespace

void FillBuffer(TSignalState& state, TCallSource& calls, std::span<Sample> buffer)
{
    while (state.PendingSamples.size() < buffer.size())
        AppendNextGroup(state, calls);
    state.PendingSamples.take_front(buffer);
}

std::optional<std::string> FillBufferOrSilence(TSignalState& state, TCallSource& calls, std::span<Sample> buffer)
{
    try {
        FillBuffer(state, calls, buffer);
        return std::nullopt;
    } catch (const std::exception& error) {
        std::ranges::fill(buffer, ZeroLine);
        return error.what();
    }
}

}  // namespace tonkarel::signal
