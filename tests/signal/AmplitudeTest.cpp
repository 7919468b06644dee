/*
 * Checks that positions 0 to 12 give falling levels which are all selectable, and that positions
 * just outside throw.
 */
#include "signal/Amplitude.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tonkarel::signal {
namespace {

TEST(Amplitude, SliderPositionsGiveTheirLevels) {
    // Position 0 is the loudest; the last position still sounds, at level 1.
    const std::array<int, 13> levels{120, 110, 100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 1};
    for (int position = 0; position <= 12; ++position) {
        EXPECT_EQ(AmplitudeForSliderPosition(position), levels[static_cast<std::size_t>(position)]);
        EXPECT_TRUE(IsSelectableAmplitude(levels[static_cast<std::size_t>(position)]));
    }
    EXPECT_THROW(AmplitudeForSliderPosition(-1), std::out_of_range);
    EXPECT_THROW(AmplitudeForSliderPosition(13), std::out_of_range);
    // Zero, negative levels, levels above 120 and those between two steps, such as 15 between 10
    // and 20, are not selectable.
    for (const int level : {0, 2, 9, 15, 121, 130, -10}) EXPECT_FALSE(IsSelectableAmplitude(level)) << level;
}

}  // namespace
}  // namespace tonkarel::signal
