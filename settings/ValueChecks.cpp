/*
 * Turns the text of a setting into a number, or into the reason it is refused. Parsing and judging
 * are kept apart: the conversions give nothing for malformed text, and the number checks call them
 * and compare the result with the limits, so a value that passes a check also converts. Nothing is
 * stored between calls, and the messages do not name the key.
 */
#include "settings/ValueChecks.h"

#include <algorithm>
#include <charconv>

namespace tonkarel::settings {
namespace {

std::string Quoted(std::string_view value) { return "'" + std::string(value) + "'"; }

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<std::uint64_t> WholeNumberValue(std::string_view value) {
    if (!AllDigits(value)) return std::nullopt;
    std::uint64_t number = 0;
    // A number beyond 64 bits comes back as an error, so 18446744073709551616 gives nothing
    // instead of wrapping round to 0.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    return number;
}

std::optional<std::string> WholeNumberProblem(std::string_view value, std::uint64_t lowest, std::uint64_t highest,
                                              std::string_view unit) {
    const auto number = WholeNumberValue(value);
    if (number && *number >= lowest && *number <= highest) return std::nullopt;
    return Quoted(value) + " is not a whole number of " + std::string(unit) + " from " + std::to_string(lowest) +
           " to " + std::to_string(highest);
}

std::optional<std::uint64_t> SecondsAsMilliseconds(std::string_view value) {
    const auto point = value.find('.');
    const std::string_view whole = value.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : value.substr(point + 1);
    // A point needs digits on both sides, so "5." and ".5" are refused. At most nine whole digits
    // keep the product with 1000 far inside 64 bits and make sure that the dereference below finds
    // a value.
    if (!AllDigits(whole) || whole.size() > 9 || fraction.size() > 3 ||
        (point != std::string_view::npos && !AllDigits(fraction)))
        return std::nullopt;
    std::uint64_t milliseconds = *WholeNumberValue(whole) * 1000;
    std::uint64_t scale = 100;
    // Each decimal weighs a tenth of the one before it: "1.25" gives 1000 + 200 + 50 = 1250.
    for (char digit : fraction) {
        milliseconds += static_cast<std::uint64_t>(digit - '0') * scale;
        scale /= 10;
    }
    return milliseconds;
}

std::optional<std::string> SecondsProblem(std::string_view value, std::uint64_t highestSeconds) {
    const auto milliseconds = SecondsAsMilliseconds(value);
    // Compared in milliseconds so that a fraction above the limit counts: with a highest of 10,
    // "10.001" is 10001 and is refused.
    if (milliseconds && *milliseconds <= highestSeconds * 1000) return std::nullopt;
    return Quoted(value) + " is not a number of seconds from 0 to " + std::to_string(highestSeconds) +
           " (at most three decimals, as 2 or 0.5)";
}

std::optional<std::string> WordProblem(std::string_view value, std::span<const std::string_view> words) {
    if (std::find(words.begin(), words.end(), value) != words.end()) return std::nullopt;
    std::string known;
    for (std::string_view word : words) known += (known.empty() ? "" : " or ") + std::string(word);
    return Quoted(value) + " is not " + known;
}

std::optional<std::string> TextProblem(std::string_view value, bool allowEmpty) {
    if (value.empty()) return allowEmpty ? std::nullopt : std::optional<std::string>("must not be empty");
    // Read as unsigned char because, where char is signed, the bytes of UTF-8 letters would be
    // negative and fall below 0x20.
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7f) return std::string("must not hold control characters");
    return std::nullopt;
}

}  // namespace tonkarel::settings
