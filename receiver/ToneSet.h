#pragma once
// The tones the receiver listens for, and the lengths of the pieces of a call, taken from the
// generator's own table so that sender and receiver always agree.

#include <array>
#include <cstddef>

#include "signal/SignalState.h"

namespace tonkarel::receiver {

inline constexpr std::size_t ToneCount = 12;
inline constexpr std::size_t DigitToneCount = 10;
inline constexpr std::size_t RepeatTone = signal::RepeatToneIndex;
inline constexpr std::size_t IdleTone = signal::IdleToneIndex;

// Hertz of each tone, indexed as the generator's table: digits 0-9, then the repeat and idle tones.
std::array<double, ToneCount> ToneFrequencies();

// How long the pieces of a call last, in seconds. A tone runs on to the end of its last cycle, so a
// digit tone lasts a little more than its nominal 100 ms; this is the typical length.
double DigitToneSeconds();

// How long a tone of the table lasts when asked for the nominal length: it runs on to the end of
// its last cycle, so it is a whole number of cycles long.
double ToneSeconds(std::size_t tone, double nominalSeconds);

// The character that names a tone in a decoded call: '0'-'9', 'R' for the repeat tone, 'I' for idle.
char ToneName(std::size_t tone);

}  // namespace tonkarel::receiver
