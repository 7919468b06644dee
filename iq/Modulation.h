#pragma once
// How the tone signal goes onto the carrier.
//   AM, as the network sent it: I = 1 + m s, Q = 0, with m the modulation depth (0.92).
//   FM, as later fill-in transmitters sent it: the carrier offset from the channel (-7.5 kHz) and
//   swung by the deviation (5 kHz) at full tone level, without pre-emphasis.
// An intermediate frequency moves the carrier off the centre of the IQ band, so that an SDR's own
// leakage at its centre stays out of the channel. Every sample is scaled so that the carrier's peak
// envelope is full scale (a magnitude of 1): for AM the peak is 1 + m.

#include <complex>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "iq/IqFormat.h"

namespace tonkarel::iq {

enum class TModulationKind { Am, Fm };

inline constexpr double DefaultModulationDepth = 0.92;
inline constexpr double DefaultDeviationHz = 5000.0;
inline constexpr double DefaultFmOffsetHz = -7500.0;

struct TModulation {
    TModulationKind Kind = TModulationKind::Am;
    double Depth = DefaultModulationDepth;    // AM only: 0 < m <= 1
    double DeviationHz = DefaultDeviationHz;  // FM only
    double OffsetHz = DefaultFmOffsetHz;      // FM only: the carrier from the channel's frequency
    double IfHz = 0.0;                        // the channel from the centre of the IQ band
};

// "am" or "fm", or nothing.
std::optional<TModulationKind> ModulationKindForName(std::string_view name);

// Where the carrier lies in the IQ band, from its centre: the intermediate frequency, plus the FM offset.
double CarrierOffsetHz(const TModulation& modulation) noexcept;

// Why the modulation cannot be sent at this IQ rate (a depth outside 0 to 1, a deviation that is not
// positive, a signal that would not fit in the band), or nothing.
std::optional<std::string> ModulationProblem(const TModulation& modulation, double iqRate);

// Turns the tone signal, block by block, into IQ samples; the carrier's phase carries on between blocks.
class TIqModulator {
public:
    // Throws std::invalid_argument with ModulationProblem's text.
    TIqModulator(const TModulation& modulation, double iqRate);

    void Modulate(std::span<const float> tone, std::vector<TIqSample>& out);

private:
    TModulation modulation_;
    double rate_;
    double carrierCycles_ = 0.0;  // the carrier's phase in cycles, 0 <= phase < 1
};

}  // namespace tonkarel::iq
