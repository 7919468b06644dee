/*
 * Maps slider positions to sample levels, falling by 10 per position, and recognises the levels
 * that this mapping can give.
 */
#include "signal/Amplitude.h"

#include <stdexcept>
#include <string>

namespace tonkarel::signal {

std::uint8_t AmplitudeForSliderPosition(int position) {
    if (position < LowestSliderPosition || position > HighestSliderPosition)
        throw std::out_of_range("slider position " + std::to_string(position) + " is outside " +
                                std::to_string(LowestSliderPosition) + " to " + std::to_string(HighestSliderPosition));
    const int level = (HighestSliderPosition - position) * 10;
    // Position 0 gives 120 and position 11 gives 10; position 12 works out to 0, which would be
    // silence.
    return static_cast<std::uint8_t>(level == 0 ? 1 : level);
}

bool IsSelectableAmplitude(int amplitude) noexcept {
    return amplitude == 1 || (amplitude >= 10 && amplitude <= HighestSliderPosition * 10 && amplitude % 10 == 0);
}

}  // namespace tonkarel::signal
