#pragma once
// The levels the operator's slider gives: position 0 is the loudest.

#include <cstdint>

namespace tonkarel::signal {

inline constexpr int LowestSliderPosition = 0;
inline constexpr int HighestSliderPosition = 12;

// (12 - position) * 10, and 1 at position 12 so that the quietest level still sounds.
// Throws std::out_of_range for a position outside 0 to 12.
std::uint8_t AmplitudeForSliderPosition(int position);

// True for the levels the slider can give: 1, or 10 to 120 in steps of 10.
bool IsSelectableAmplitude(int amplitude) noexcept;

}  // namespace tonkarel::signal
