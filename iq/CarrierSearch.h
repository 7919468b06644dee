#pragma once
// Finds the carrier of a recording in its spectrum: the strongest line within a search span of the
// centre (a neighbouring channel's carrier within 3 dB of it loses to the one nearer the centre), and
// for FM, whose power spreads over its sidelines, the centre of the power around it.

#include <optional>
#include <span>

#include "iq/IqFormat.h"
#include "iq/Modulation.h"

namespace tonkarel::iq {

inline constexpr double CarrierSearchSpanHz = 50000.0;

// The carrier's offset from the centre in hertz, or nothing when the samples are too few to tell.
std::optional<double> FindCarrier(std::span<const TIqSample> samples, double rate, TModulationKind kind,
                                  double spanHz = CarrierSearchSpanHz);

}  // namespace tonkarel::iq
