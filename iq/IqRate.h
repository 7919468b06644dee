#pragma once
// IQ rates: whole multiples of the tone generator's 22025 frames per second, so that every tone lasts
// exactly as many IQ samples per audio sample and its length stays sample-exact.

#include <cstdint>
#include <optional>
#include <string>

namespace tonkarel::iq {

inline constexpr std::uint32_t ToneBaseRate = 22025;
// Well above what any SDR takes, and small enough for every length to stay in range.
inline constexpr std::uint32_t HighestIqRate = ToneBaseRate * 1000;

// Why the rate cannot be an IQ rate, or nothing.
std::optional<std::string> IqRateProblem(std::uint64_t rate);

}  // namespace tonkarel::iq
