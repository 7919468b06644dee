#pragma once
// The generator's state: the tone table, the samples generated but not yet handed to the device,
// the synthesis rate and the level. The owner (the window, or the command-line tool) keeps it;
// the signal code takes it by reference.

#include <array>
#include <cstddef>
#include <cstdint>

#include "signal/PendingSamples.h"
#include "signal/ToneCache.h"

namespace tonkarel::signal {

using Sample = std::uint8_t;
inline constexpr Sample ZeroLine = 128;

using TToneTable = std::array<std::uint16_t, 12>;

// Indices 0-9 are the digit tones; the last two have roles of their own.
inline constexpr std::size_t RepeatToneIndex = 10;
inline constexpr std::size_t IdleToneIndex = 11;

inline constexpr TToneTable EurosignalToneTable{980, 903, 833, 767, 707, 652, 601, 554, 511, 471, 1063, 1153};

inline constexpr std::uint16_t DefaultSampleRate = 22025;
inline constexpr std::uint8_t DefaultAmplitude = 100;

struct TSignalState {
    TToneTable ToneTable{};
    TPendingSamples PendingSamples;
    std::uint16_t SampleRate = 0;
    std::uint8_t Amplitude = 0;
    // Tones already computed for this state; AppendTone fills and uses it.
    TToneCache ToneCache;
};

}  // namespace tonkarel::signal
