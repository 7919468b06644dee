#pragma once
// A steady sine tone for as long as it is asked for, as unsigned 8-bit samples around the zero
// line: Round(sin(2 pi phase) * amplitude + 128), ties to even, as the generator's tones are made.
//
// The phase is kept in cycles and advances by frequency / rate at every sample, in double
// precision, wrapping at each whole cycle; a long tone is not strung together from tones of a
// rounded length, so its frequency stays that of the request over any length (any fraction of a
// hertz included), and a buffer may end anywhere without a jump.
//
// Given several frequencies, the tone steps through them in turn, over and over, each held for
// the same nominal time; a step changes frequency at the sample nearest its nominal end and
// carries the phase on, so the joins are as smooth as the rest of the tone.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "signal/SignalState.h"

namespace tonkarel::signal {

// Why a steady tone of this frequency cannot be made at this rate (it must lie above 0 Hz and
// below half the rate), or nothing.
std::optional<std::string> SteadyToneFrequencyProblem(double frequency, std::uint32_t sampleRate);

class TSteadyTone {
public:
    // One frequency without end. Throws std::invalid_argument when the frequency, the level
    // (1 to 127) or the rate cannot make a tone.
    TSteadyTone(double frequency, std::uint8_t amplitude, std::uint32_t sampleRate);
    // The frequencies in turn, each for stepMs milliseconds; the same checks, for each.
    TSteadyTone(std::vector<double> frequencies, std::uint32_t stepMs, std::uint8_t amplitude,
                std::uint32_t sampleRate);

    // The next samples of the tone, as many as the span holds.
    void Fill(std::span<Sample> samples);

    // Samples made so far.
    std::uint64_t Position() const noexcept { return position_; }
    // The next sample is the first of a new cycle (phase 0 or just past it): a tone stopped here
    // ends at the zero line going up, as the generator's tones end.
    bool AtCycleStart() const noexcept { return atCycleStart_; }

private:
    void Step();

    std::vector<double> cyclesPerSample_;
    std::uint64_t stepFrames_ = 0;  // milliseconds times the rate: a step's length in 1/1000 samples
    double amplitude_;
    std::size_t step_ = 0;        // the frequency sounding now
    std::uint64_t steps_ = 0;     // steps begun before the one sounding now
    std::uint64_t stepEnds_ = 0;  // the position at which the step sounding now ends
    double phase_ = 0.0;          // in cycles, 0 <= phase < 1
    std::uint64_t position_ = 0;
    bool atCycleStart_ = true;
};

}  // namespace tonkarel::signal
