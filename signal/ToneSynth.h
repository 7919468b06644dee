#pragma once
// One sine tone as unsigned 8-bit samples.
//
// A tone starts on the zero line going up and is not cut at its nominal length: it runs on until its
// samples come back up to the zero line from below, so it ends close to a whole number of cycles and
// the next tone, which again starts at phase zero, joins it almost without a jump.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "signal/SignalState.h"

namespace tonkarel::signal {

// Why a tone cannot be generated from these values (it would never end, or would not fit a byte),
// or nothing when it can.
std::optional<std::string> TonePreconditionProblem(std::uint16_t Frequency, std::uint16_t DurationMs,
                                                   std::uint8_t Amplitude, std::uint16_t SampleRate);

// The samples of one tone, computed afresh. Throws std::invalid_argument with the problem's text
// when the values break the preconditions above.
std::vector<Sample> ComputeTone(std::uint16_t Frequency, std::uint16_t DurationMs, std::uint8_t Amplitude,
                                std::uint16_t SampleRate);

// The samples of one tone at the state's level and rate, from the state's cache (computed and kept
// there the first time); valid until the cache next stores a tone. Throws as ComputeTone does.
std::span<const Sample> CachedTone(TSignalState& state, std::uint16_t Frequency, std::uint16_t DurationMs);

// Appends one tone at the state's level and rate to its pending samples. The tone is computed once per
// state and then copied from the state's cache; the bytes are the same either way.
// Throws std::invalid_argument, appending nothing, when the values break the preconditions.
void AppendTone(TSignalState& state, std::uint16_t Frequency, std::uint16_t DurationMs);

}  // namespace tonkarel::signal
