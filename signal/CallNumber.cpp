/*
 * Decides whether text is a call number and words the reason when it is not. RequireCallNumber
 * throws what CallNumberProblem finds, and text from outside enters a message through QuotedEntry,
 * so the message stays on one line of printable ASCII.
 */
#include "signal/CallNumber.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace tonkarel::signal {
namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool IsPrintable(char c) noexcept { return c >= ' ' && c <= '~'; }

std::string ByteText(char c) {
    constexpr std::array<char, 16> hex{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    // Escaped so that the quoted form has one reading: a typed backslash shows as two and cannot
    // be taken for the start of a \x escape.
    if (c == '\\' || c == '\'') return std::string{'\\', c};
    if (IsPrintable(c)) return std::string(1, c);
    // A negative char would index outside the table; as unsigned, byte 0xE4 becomes \xe4.
    const auto byte = static_cast<unsigned char>(c);
    return std::string{'\\', 'x', hex[byte >> 4], hex[byte & 0xF]};
}

}  // namespace

bool IsCallNumber(std::string_view text) noexcept {
    return text.size() == CallNumberLength && std::all_of(text.begin(), text.end(), IsDigit);
}

std::optional<std::string> CallNumberProblem(std::string_view text) {
    const auto bad = std::find_if_not(text.begin(), text.end(), IsDigit);
    // A wrong character is reported ahead of a wrong length, so "12a4" names character 4 - 1 = 3,
    // counted from 1.
    if (bad != text.end())
        return "character " + std::to_string(bad - text.begin() + 1) + " (" + QuotedEntry(std::string_view(&*bad, 1)) +
               ") is not a decimal digit";
    if (text.size() != CallNumberLength)
        return "has " + std::to_string(text.size()) + " digits, a call number has exactly six";
    return std::nullopt;
}

void RequireCallNumber(std::string_view text) {
    if (auto problem = CallNumberProblem(text))
        throw std::invalid_argument("not a call number: " + QuotedEntry(text) + ": " + *problem);
}

std::string QuotedEntry(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) quoted += ByteText(c);
    quoted += '\'';
    return quoted;
}

}  // namespace tonkarel::signal
