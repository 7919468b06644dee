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
        PhaseRe[tone] = 1.0;
        PhaseIm[tone] = 0.0;
        AdvanceRe[tone] = std::cos(-step * static_cast<double>(hopSamples));
        AdvanceIm[tone] = std::sin(-step * static_cast<double>(hopSamples));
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
        EvenSums.fill(0.0F);
        OddSums.fill(0.0F);
    }
    const std::size_t count = std::min(samples.size(), HopSamples - Position);
    const float* row = Table.data() + Position * 2 * ToneCount;
    // The inner loop runs over the tones, not the samples, so it needs no reordering of a sum, and
    // the sums are local, so the compiler can keep them in vector registers. Samples at even and
    // odd places of the hop go to sums of their own, so that each sample need not wait for the one
    // before it; the place decides, so how the stream is cut into blocks changes nothing.
    constexpr std::size_t Row = 2 * ToneCount;
    std::array<float, Row> even = EvenSums;
    std::array<float, Row> odd = OddSums;
    std::size_t i = 0;
    if (Position % 2 == 1 && count > 0) {
        for (std::size_t m = 0; m < Row; ++m)
            odd[m] += samples[0] * row[m];
        i = 1;
        row += Row;
    }
    for (; i + 1 < count; i += 2, row += 2 * Row) {
        const float x = samples[i];
        const float y = samples[i + 1];
        for (std::size_t m = 0; m < Row; ++m) {
            even[m] += x * row[m];
            odd[m] += y * row[Row + m];
        }
    }
    if (i < count)
        for (std::size_t m = 0; m < Row; ++m)
            even[m] += samples[i] * row[m];
    EvenSums = even;
    OddSums = odd;
    Position += count;
    if (Ready())
        CompleteHop();
    return count;
}

void THopSums::CompleteHop()
{
    std::array<double, ToneCount> re, im;
    for (std::size_t tone = 0; tone < ToneCount; ++tone) {
        const double localRe = static_cast<double>(EvenSums[2 * tone]) + OddSums[2 * tone];
        const double localIm = static_cast<double>(EvenSums[2 * tone + 1]) + OddSums[2 * tone + 1];
        re[tone] = localRe * PhaseRe[tone] - localIm * PhaseIm[tone];
        im[tone] = localRe * PhaseIm[tone] + localIm * PhaseRe[tone];
        const double nextRe = PhaseRe[tone] * AdvanceRe[tone] - PhaseIm[tone] * AdvanceIm[tone];
        PhaseIm[tone] = PhaseRe[tone] * AdvanceIm[tone] + PhaseIm[tone] * AdvanceRe[tone];
        PhaseRe[tone] = nextRe;
    }
    for (std::size_t tone = 0; tone < ToneCount; ++tone)
        Completed[tone] = {re[tone], im[tone]};
    if (++HopsSinceRenormalise == RenormaliseEveryHops) {
        HopsSinceRenormalise = 0;
        for (std::size_t tone = 0; tone < ToneCount; ++tone) {
            const double length = std::hypot(PhaseRe[tone], PhaseIm[tone]);
            PhaseRe[tone] /= length;
            PhaseIm[tone] /= length;
        }
    }
}

}  // namespace tonkarel::receiver
