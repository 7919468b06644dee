#pragma once
// The --amplitude value: the levels the window's slider gives.

#include <cstdint>
#include <string_view>

namespace tonkarel::cli {

inline constexpr std::string_view AmplitudeRule = "1, or 10 to 120 in steps of 10";

// Throws TCommandError (bad input) naming the value when it is not one of those levels.
std::uint8_t AmplitudeForArgument(std::string_view text);

}  // namespace tonkarel::cli
