/*
 * Turns a plan into samples, using the state's pending samples as the working buffer, so anything
 * waiting there beforehand is dropped. RenderStream appends group after group and HandOnWhenFull
 * passes them to the sink in large pieces. RenderedLength builds the same groups, but only to
 * count them.
 */
#include "signal/StreamRender.h"

#include "signal/CallNumber.h"
#include "signal/ToneGroups.h"

namespace tonkarel::signal {
namespace {

void HandOnWhenFull(TSignalState& state, TSampleSink& sink) {
    // Looked at only between whole groups, so a piece can run past RenderChunkSamples by part of a
    // group.
    if (state.PendingSamples.size() < RenderChunkSamples) return;
    sink.Write(state.PendingSamples.view());
    state.PendingSamples.clear();
}

}  // namespace

std::uint64_t RenderedLength(TSignalState& state, const TRenderPlan& plan) {
    for (const std::string& call : plan.Calls) RequireCallNumber(call);
    state.PendingSamples.clear();
    AppendIdleGroup(state);
    const std::uint64_t idle = state.PendingSamples.size();
    // Idle groups at one level and rate are equally long, so one is built and multiplied.
    std::uint64_t length = (plan.LeadInGroups + plan.TailGroups) * idle;
    for (const std::string& call : plan.Calls) {
        state.PendingSamples.clear();
        AppendCallGroup(state, call);
        length += state.PendingSamples.size();
    }
    state.PendingSamples.clear();
    return length;
}

void RenderStream(TSignalState& state, const TRenderPlan& plan, TSampleSink& sink) {
    for (const std::string& call : plan.Calls) RequireCallNumber(call);

    state.PendingSamples.clear();
    for (std::uint64_t group = 0; group < plan.LeadInGroups; ++group) {
        AppendIdleGroup(state);
        HandOnWhenFull(state, sink);
    }
    for (const std::string& call : plan.Calls) {
        AppendCallGroup(state, call);
        HandOnWhenFull(state, sink);
    }
    for (std::uint64_t group = 0; group < plan.TailGroups; ++group) {
        AppendIdleGroup(state);
        HandOnWhenFull(state, sink);
    }
    // The last piece is usually short; an empty one is not written.
    if (!state.PendingSamples.empty()) sink.Write(state.PendingSamples.view());
    state.PendingSamples.clear();
}

}  // namespace tonkarel::signal
