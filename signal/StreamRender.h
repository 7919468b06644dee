#pragma once
// The whole stream for a known list of calls, written out in large pieces as it is generated:
// idle groups, one call group per call in order, idle groups again. With no idle groups before
// the calls these are exactly the samples the fill hands to the device after a start with the calls
// queued, since the fill, too, only ever appends whole groups.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "signal/SignalState.h"

namespace tonkarel::signal {

class TSampleSink {
public:
    virtual ~TSampleSink() = default;
    virtual void Write(std::span<const Sample> samples) = 0;
};

struct TRenderPlan {
    std::uint64_t LeadInGroups = 1;
    std::span<const std::string> Calls;
    std::uint64_t TailGroups = 1;
};

// Samples are collected up to about this many before they are handed to the sink.
inline constexpr std::size_t RenderChunkSamples = std::size_t{1} << 18;

// The number of samples RenderStream writes for the plan, without writing them: each group's
// length depends only on its tones, which start afresh every time. Leaves the pending samples empty.
// Throws std::invalid_argument when a call is not a call number or the tones cannot be made.
std::uint64_t RenderedLength(TSignalState& state, const TRenderPlan& plan);

// Starts from empty pending samples, as a start does, and leaves them empty.
// Throws std::invalid_argument before writing anything when a call is not a call number.
void RenderStream(TSignalState& state, const TRenderPlan& plan, TSampleSink& sink);

}  // namespace tonkarel::signal
