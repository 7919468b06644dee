#include "receiver/HopSums.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tonkarel::receiver {
namespace {

// Repeated multiplication slowly changes a phasor's length; it is set back to one this often.
constexpr std::size_t RenormaliseEveryHops = 256;

// One sample's share of a hop's sums: cos and -sin of every tone, 2 x ToneCount floats, in three
// vectors of eight (one register each with AVX, two without).
constexpr std::size_t Row = 2 * ToneCount;
using TLane8 = float __attribute__((vector_size(32)));
static_assert(Row == 3 * 8);

// Nothing here passes a vector by value, which would change the calling convention between the
// processor variants below.
struct TRowSums {
    TLane8 A, B, C;

    explicit TRowSums(const float* from) {
        std::memcpy(&A, from, sizeof A);
        std::memcpy(&B, from + 8, sizeof B);
        std::memcpy(&C, from + 16, sizeof C);
    }
    void Add(float sample, const float* row) {
        TLane8 a, b, c;
        std::memcpy(&a, row, sizeof a);
        std::memcpy(&b, row + 8, sizeof b);
        std::memcpy(&c, row + 16, sizeof c);
        A += sample * a;
        B += sample * b;
        C += sample * c;
    }
    void Store(float* to) const {
        std::memcpy(to, &A, sizeof A);
        std::memcpy(to + 8, &B, sizeof B);
        std::memcpy(to + 16, &C, sizeof C);
    }
};

}  // namespace

THopSums::THopSums(double sampleRate, std::size_t hopSamples)
    : HopSamples(hopSamples), Table(2 * ToneCount * hopSamples) {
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
std::size_t
THopSums::Take(std::span<const float> samples) {
    if (Ready()) {
        Position = 0;
        EvenSums.fill(0.0F);
        OddSums.fill(0.0F);
    }
    const std::size_t count = std::min(samples.size(), HopSamples - Position);
    const float* row = Table.data() + Position * Row;
    // The inner loop runs over the tones, not the samples, so it needs no reordering of a sum. The
    // sums live in named vector locals, which the compiler keeps in registers for the whole block;
    // kept in an array they went through memory at every sample. Samples at even and odd places of
    // the hop go to sums of their own, so that each sample need not wait for the one before it; the
    // place decides, so how the stream is cut into blocks changes nothing.
    TRowSums even(EvenSums.data());
    TRowSums odd(OddSums.data());
    std::size_t i = 0;
    if (Position % 2 == 1 && count > 0) {
        odd.Add(samples[0], row);
        i = 1;
        row += Row;
    }
    for (; i + 1 < count; i += 2, row += 2 * Row) {
        even.Add(samples[i], row);
        odd.Add(samples[i + 1], row + Row);
    }
    if (i < count) even.Add(samples[i], row);
    even.Store(EvenSums.data());
    odd.Store(OddSums.data());
    Position += count;
    if (Ready()) CompleteHop();
    return count;
}

void THopSums::CompleteHop() {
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
    for (std::size_t tone = 0; tone < ToneCount; ++tone) Completed[tone] = {re[tone], im[tone]};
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
