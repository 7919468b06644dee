#pragma once
// Checks and conversions of setting values that several keys share. Each check returns why the
// value is not acceptable, or nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tonkarel::settings {

// A whole decimal number (no sign, no fraction) from lowest to highest; unit names what it counts.
std::optional<std::string> WholeNumberProblem(std::string_view value, std::uint64_t lowest, std::uint64_t highest,
                                              std::string_view unit);
std::optional<std::uint64_t> WholeNumberValue(std::string_view value);

// Seconds with at most three decimals ("2", "0.5"), from 0 to highest seconds.
std::optional<std::string> SecondsProblem(std::string_view value, std::uint64_t highestSeconds);
// The same value in milliseconds, or nothing for a value SecondsProblem refuses.
std::optional<std::uint64_t> SecondsAsMilliseconds(std::string_view value);

// One of the given words.
std::optional<std::string> WordProblem(std::string_view value, std::span<const std::string_view> words);

// Printable text on one line; may be empty when allowEmpty.
std::optional<std::string> TextProblem(std::string_view value, bool allowEmpty);

}  // namespace tonkarel::settings
