/*
 * Turns an option's text into a range-checked number, with one error wording for whatever is
 * rejected.
 */
#include "cli/NumberArgument.h"

#include <charconv>
#include <string>

#include "signal/CallNumber.h"

namespace tonkarel::cli {

TCommandError BadOptionValue(std::string_view option, std::string_view text, std::string_view rule) {
    return TCommandError("bad " + std::string(option) + " " + signal::QuotedEntry(text) + ": must be " +
                         std::string(rule));
}

std::uint64_t ParseWholeNumber(std::string_view option, std::string_view text, std::uint64_t lowest,
                               std::uint64_t highest, std::string_view rule) {
    // Decimal only: no sign, no base prefix, no trailing characters.
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit, so "12x" parses as 12 and only the end check
    // rejects it; a number too big for 64 bits comes back as an error.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < lowest || value > highest)
        throw BadOptionValue(option, text, rule);
    return value;
}

}  // namespace tonkarel::cli
