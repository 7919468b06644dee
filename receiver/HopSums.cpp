#include "receiver/HopSums.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonkarel::receiver {
namespace {

// Repeated multiplication slowly changes a phasor's length; it is set back to one this often.
constexpr std::size_t RenormaliseEveryHops = 256;

}  // namespace

THopSums::THopSums(double sampleRate, std::size_t hopSamples) : HopSamples(hopSamples), Table(2 * ToneCount * hopSamples)
{
    const auto frequencies = ToneFrequencies();
    for (std::size_t tone = 0; tone < ToneCount; ++tone) {
        const double step = 2 * std::numbers::pi * frequencies[tone] / sampleRate;
        for (std::size_t i = 0; i < hopSamples; ++i) {
            Table[i * 2 * ToneCount + 2 * tone] = static_cast<float>(std::cos(step * static_cast<double>(i)));
            Table[i * 2 * ToneCount + 2 * tone + 1] = static_cast<float>(-std::sin(step * static_cast<double>(i)));
        }
        HopStartPhase[tone] = 1.0;
        HopAdvance[tone] = std::polar(1.0, -step * static_cast<double>(hopSamples));
    }
}

// On x86-64 the loop is also built for processors with AVX2 and FMA, picked when the program loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
std::size_t THopSums::Take(std::span<const float> samples)
{
    if (Ready()) {
        Position = 0;
        Accumulator.fill(0.0F);
    }
    const std::size_t count = std::min(samples.size(), HopSamples - Position);
    const float* row = Table.data() + Position * 2 * ToneCount;
    // The inner loop runs over the tones, not the samples, so it needs no reordering of a sum, and
    // the sums are local, so the compiler can keep them in vector registers.
    std::array<float, 2 * ToneCount> sums = Accumulator;
    for (std::size_t i = 0; i < count; ++i, row += 2 * ToneCount) {
        const float x = samples[i];
        for (std::size_t m = 0; m < 2 * ToneCount; ++m)
            sums[m] += x * row[m];
    }
    Accumulator = sums;
    Position += count;
    if (Ready())
        CompleteHop();
    return count;
}

void THopSums::CompleteHop()
{
    for (std::size_t tone = 0; tone < ToneCount; ++tone) {
        const std::complex<double> local{Accumulator[2 * tone], Accumulator[2 * tone + 1]};
        const std::complex<double> phase = HopStartPhase[tone];
        const std::complex<double> advance = HopAdvance[tone];
        Completed[tone] = {local.real() * phase.real() - local.imag() * phase.imag(),
                           local.real() * phase.imag() + local.imag() * phase.real()};
        HopStartPhase[tone] = {phase.real() * advance.real() - phase.imag() * advance.imag(),
                               phase.real() * advance.imag() + phase.imag() * advance.real()};
    }
    if (++HopsSinceRenormalise == RenormaliseEveryHops) {
        HopsSinceRenormalise = 0;
        for (auto& phase : HopStartPhase)
            phase /= std::abs(phase);
    }
}

}  // namespace tonkarel::receiver
