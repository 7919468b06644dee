#pragma once
// The whole stream for a known list of calls as IQ samples: the same groups in the same order as
// signal/'s StreamRender (idle groups, one call group per call, idle groups), the tones made at the IQ
// rate, modulated onto the carrier and written in the chosen format, in large pieces.

#include <cstdint>
#include <span>

#include "iq/IqFormat.h"
#include "iq/Modulation.h"
#include "signal/StreamRender.h"

namespace tonkarel::iq {

class TIqByteSink {
public:
    virtual ~TIqByteSink() = default;
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;
};

struct TIqRenderSettings {
    std::uint32_t Rate = 220250;
    std::uint8_t Amplitude = 100;  // the 8-bit stream's level, which sets its tones' exact lengths
    TModulation Modulation;
    TIqFormat Format = TIqFormat::Cs16;
};

// Why the settings cannot make a stream (rate, level or modulation), or nothing.
std::optional<std::string> IqRenderProblem(const TIqRenderSettings& settings);

// The number of IQ samples RenderIq writes for the plan, without making them: the 8-bit stream's
// length times the rate's multiple of 22025. Throws std::invalid_argument as RenderIq does.
std::uint64_t RenderedIqLength(const signal::TRenderPlan& plan, const TIqRenderSettings& settings);

// Throws std::invalid_argument before writing anything when a call is not a call number or the
// settings have a problem.
void RenderIq(const signal::TRenderPlan& plan, const TIqRenderSettings& settings, TIqByteSink& sink);

}  // namespace tonkarel::iq
