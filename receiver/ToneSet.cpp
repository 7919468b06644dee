#include "receiver/ToneSet.h"

#include <cmath>

#include "signal/ToneGroups.h"

namespace tonkarel::receiver {
namespace {

// A tone ends at its first upward zero crossing after its nominal length: on average half a cycle
// later. Half a cycle of the table's middle tones is about a millisecond.
constexpr double TypicalRunOnSeconds = 0.001;

}  // namespace

std::array<double, ToneCount> ToneFrequencies() {
    std::array<double, ToneCount> frequencies{};
    for (std::size_t tone = 0; tone < ToneCount; ++tone) frequencies[tone] = signal::EurosignalToneTable[tone];
    return frequencies;
}

double DigitToneSeconds() { return signal::DigitToneMs / 1000.0 + TypicalRunOnSeconds; }

double ToneSeconds(std::size_t tone, double nominalSeconds) {
    const double frequency = signal::EurosignalToneTable[tone];
    return std::ceil(nominalSeconds * frequency) / frequency;
}

char ToneName(std::size_t tone) {
    if (tone < DigitToneCount) return static_cast<char>('0' + tone);
    return tone == RepeatTone ? 'R' : 'I';
}

}  // namespace tonkarel::receiver
