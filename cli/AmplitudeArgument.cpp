/*
 * Turns the option's text into a level in two steps: a whole number from 0 to 255, then a check
 * that it is selectable.
 */
#include "cli/AmplitudeArgument.h"

#include "cli/NumberArgument.h"
#include "signal/Amplitude.h"

namespace tonkarel::cli {

std::uint8_t AmplitudeForArgument(std::string_view text) {
    const auto level = ParseWholeNumber("--amplitude", text, 0, 255, AmplitudeRule);
    if (!signal::IsSelectableAmplitude(static_cast<int>(level)))
        throw BadOptionValue("--amplitude", text, AmplitudeRule);
    return static_cast<std::uint8_t>(level);
}

}  // namespace tonkarel::cli
