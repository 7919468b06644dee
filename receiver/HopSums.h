#pragma once
// The receiver's front end: cuts the samples into short hops and correlates each hop with every tone
// of the table. A hop's sum for a tone is one complex number whose phase is referred to the start of
// the stream, so sums of consecutive hops add up coherently to a longer matched filter.

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

#include "receiver/ToneSet.h"

namespace tonkarel::receiver {

using THopSum = std::array<std::complex<double>, ToneCount>;

class THopSums {
public:
    THopSums(double sampleRate, std::size_t hopSamples);

    // Takes samples until a hop is complete. Returns how many samples it took; when the hop is
    // complete, Ready() is true and Sums() holds it until the next Take.
    std::size_t Take(std::span<const float> samples);
    bool Ready() const { return Position == HopSamples; }
    const THopSum& Sums() const { return Completed; }

private:
    void CompleteHop();

    std::size_t HopSamples;
    // Per sample of a hop, cos and -sin of each tone's phase at that sample: 2 x ToneCount floats.
    std::vector<float> Table;
    // The current hop's sums over its samples at even and at odd places.
    std::array<float, 2 * ToneCount> EvenSums{}, OddSums{};
    std::size_t Position = 0;
    // Each tone's phase at the start of the current hop, and its advance over one hop, real and
    // imaginary parts apart so the loop over the tones runs in vector registers.
    std::array<double, ToneCount> PhaseRe{}, PhaseIm{}, AdvanceRe{}, AdvanceIm{};
    std::size_t HopsSinceRenormalise = 0;
    THopSum Completed{};
};

}  // namespace tonkarel::receiver
