/*
 * Decides by up to three draws whether a timer step yields a call number, which one, and how many
 * copies.
 */
#include "untMain/RandomCalls.h"

#include <stdexcept>
#include <string>

namespace tonkarel::window {

namespace {
// Each of these draws yields 1 with one chance in four.
constexpr int ChanceFrom = 1;
// The upper bound is exclusive: the draw gives 1 to 4.
constexpr int ChanceTo = 5;
constexpr int ChanceHit = 1;

constexpr int NumberFrom = 1;
constexpr int NumberTo = 999999;

constexpr int RepeatedCopies = 3;
}  // namespace

std::string FormatCallNumber(int number) {
    if (number < 0 || number > 999999) {
        throw std::out_of_range(std::to_string(number) + " cannot be written as a six-digit call number");
    }
    std::string text = std::to_string(number);
    // 42 gives "42" and four zeros, "000042"; the range check above keeps this subtraction from
    // wrapping.
    text.insert(0, 6 - text.size(), '0');
    return text;
}

std::vector<std::string> RandomCallStep(const TDraw& draw) {
    if (draw(ChanceFrom, ChanceTo) != ChanceHit) return {};
    const std::string call = FormatCallNumber(draw(NumberFrom, NumberTo));
    // Three copies thus come in one step out of sixteen.
    const int copies = draw(ChanceFrom, ChanceTo) == ChanceHit ? RepeatedCopies : 1;
    return std::vector<std::string>(static_cast<std::size_t>(copies), call);
}

}  // namespace tonkarel::window
