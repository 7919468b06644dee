#pragma once
// Call numbers: exactly six decimal digits, "000000" to "999999".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tonkarel::signal {

inline constexpr std::size_t CallNumberLength = 6;

bool IsCallNumber(std::string_view text) noexcept;

// Why the text is not a call number (for example "character 3 ('x') is not a decimal digit"),
// or nothing when it is one.
std::optional<std::string> CallNumberProblem(std::string_view text);

// Throws std::invalid_argument naming the text and its problem when it is not a call number.
void RequireCallNumber(std::string_view text);

// The text in single quotes for a one-line message, with control and non-ASCII bytes as \xNN.
std::string QuotedEntry(std::string_view text);

}  // namespace tonkarel::signal
