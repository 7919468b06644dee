#include "receiver/ToneEnergies.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <utility>

namespace tonkarel::receiver {
namespace {

constexpr double ScaleStep = 0.005;
constexpr std::size_t RenormaliseEveryHops = 256;

std::size_t PowerOfTwoAtLeast(std::size_t count) {
    std::size_t size = 1;
    while (size < count) size *= 2;
    return size;
}

// One hop into every sliding window: turn the hop's sums by each hypothesis's offset, replace the
// oldest hop of the window with it, and take the window's energy. No two of the arrays overlap;
// saying so lets the compiler run the loop in vector registers. On x86-64 it is also built for
// processors with AVX2 and FMA, picked when the program loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void TurnAndSum(const float* __restrict hopRe, const float* __restrict hopIm, const float* __restrict stepRe,
                const float* __restrict stepIm, float* __restrict turnRe, float* __restrict turnIm,
                float* __restrict recentRe, float* __restrict recentIm, float* __restrict sumRe,
                float* __restrict sumIm, float* __restrict energies, float energyScale)
{
    constexpr std::size_t Lanes = ScaleCount * ToneCount;
    for (std::size_t i = 0; i < Lanes; ++i) {
        const float re = hopRe[i] * turnRe[i] - hopIm[i] * turnIm[i];
        const float im = hopRe[i] * turnIm[i] + hopIm[i] * turnRe[i];
        sumRe[i] += re - recentRe[i];
        sumIm[i] += im - recentIm[i];
        recentRe[i] = re;
        recentIm[i] = im;
        const float nextRe = turnRe[i] * stepRe[i] - turnIm[i] * stepIm[i];
        turnIm[i] = turnRe[i] * stepIm[i] + turnIm[i] * stepRe[i];
        turnRe[i] = nextRe;
        energies[i] = (sumRe[i] * sumRe[i] + sumIm[i] * sumIm[i]) * energyScale;
    }
}

// One window's twelve tone energies, four at a time in vector registers, for the questions asked of
// every hypothesis at every hop: which tone is the loudest, and which are the quietest. Nothing here
// branches on the energies.
using TLane4 = float __attribute__((vector_size(16)));
using TIndex4 = std::int32_t __attribute__((vector_size(16)));
static_assert(ToneCount == 3 * 4);

TLane4 Larger(TLane4 a, TLane4 b) { return a > b ? a : b; }
TIndex4 Smaller(TIndex4 a, TIndex4 b) { return a < b ? a : b; }
// The lanes of a vector in another order, without leaving the register.
template <int A, int B, int C, int D, typename TVector>
TVector Shuffled(TVector a) {
#if defined(__clang__)
    return __builtin_shufflevector(a, a, A, B, C, D);
#else
    return __builtin_shuffle(a, TIndex4{A, B, C, D});
#endif
}
// Across the four lanes, by swapping halves and then neighbours.
float LargestLane(TLane4 a) {
    a = Larger(a, Shuffled<2, 3, 0, 1>(a));
    return Larger(a, Shuffled<1, 0, 3, 2>(a))[0];
}
std::int32_t SmallestLane(TIndex4 a) {
    a = Smaller(a, Shuffled<2, 3, 0, 1>(a));
    return Smaller(a, Shuffled<1, 0, 3, 2>(a))[0];
}

class TRowLanes {
public:
    explicit TRowLanes(const float* row) { std::memcpy(Part, row, sizeof Part); }

    float Largest() const { return std::max(LargestLane(Larger(Larger(Part[0], Part[1]), Part[2])), 0.0F); }
    // The largest energy and the first tone holding it (ToneCount when every lane is already taken),
    // which then counts as silent, so that the next call finds the next largest.
    std::pair<std::int32_t, float> TakeLargest() {
        const float energy = Largest();
        TIndex4 first = {None, None, None, None};
        for (std::size_t k = 3; k-- > 0;) first = Part[k] == energy ? Places[k] : first;
        const std::int32_t tone = SmallestLane(first);
        for (std::size_t k = 0; k < 3; ++k) Part[k] = Places[k] == tone ? TLane4{} : Part[k];
        return {tone, energy};
    }

private:
    static constexpr std::int32_t None = ToneCount;
    static constexpr TIndex4 Places[3] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}};
    TLane4 Part[3];
};

// A window's strongest tone (the first of equals) and the next strongest.
TStrongestTone StrongestOf(const float* row) {
    TRowLanes lanes(row);
    const auto [which, best] = lanes.TakeLargest();
    return {which == ToneCount ? 0 : static_cast<std::size_t>(which), best, lanes.Largest()};
}

// Noise is judged from the quietest tones, so that the one on air and whatever it leaks into its
// neighbours do not count. Noise energies are exponentially distributed; with eleven tones holding
// only noise, the lowest eight of them average this fraction of the mean.
constexpr std::size_t QuietTones = 8;
constexpr double QuietOverMean =
    (1.0 / 11 + (1.0 / 11 + 1.0 / 10) + (1.0 / 11 + 1.0 / 10 + 1.0 / 9) + (1.0 / 11 + 1.0 / 10 + 1.0 / 9 + 1.0 / 8) +
     (1.0 / 11 + 1.0 / 10 + 1.0 / 9 + 1.0 / 8 + 1.0 / 7) +
     (1.0 / 11 + 1.0 / 10 + 1.0 / 9 + 1.0 / 8 + 1.0 / 7 + 1.0 / 6) +
     (1.0 / 11 + 1.0 / 10 + 1.0 / 9 + 1.0 / 8 + 1.0 / 7 + 1.0 / 6 + 1.0 / 5) +
     (1.0 / 11 + 1.0 / 10 + 1.0 / 9 + 1.0 / 8 + 1.0 / 7 + 1.0 / 6 + 1.0 / 5 + 1.0 / 4)) /
    QuietTones;

}  // namespace

double ScaleFactor(std::size_t scale) {
    return 1.0 + ScaleStep * (static_cast<double>(scale) - static_cast<double>(NominalScale));
}

TToneEnergies::TToneEnergies(double sampleRate, std::size_t hopSamples, std::size_t windowHops, std::size_t historyHops)
    : HopSamples(hopSamples),
      WindowHops(windowHops),
      HistoryHops(PowerOfTwoAtLeast(std::max(historyHops, BackgroundHops + 1))),
      TurnPerHopRe(Lanes),
      TurnPerHopIm(Lanes),
      TurnRe(Lanes, 1.0F),
      TurnIm(Lanes, 0.0F),
      RecentRe(WindowHops * Lanes),
      RecentIm(WindowHops * Lanes),
      SumRe(Lanes),
      SumIm(Lanes),
      EnergyStore(HistoryHops * Lanes),
      StrongestStore(HistoryHops * ScaleCount),
      BackgroundStore(HistoryHops * Lanes),
      BackgroundSum(Lanes),
      Noise(HistoryHops) {
    const double windowSamples = static_cast<double>(WindowSamples());
    EnergyScale = 4.0 / (windowSamples * windowSamples);
    const auto frequencies = ToneFrequencies();
    for (std::size_t scale = 0; scale < ScaleCount; ++scale)
        for (std::size_t tone = 0; tone < ToneCount; ++tone) {
            const double offset = frequencies[tone] * (ScaleFactor(scale) - 1.0);
            const double turn = -2 * std::numbers::pi * offset * static_cast<double>(hopSamples) / sampleRate;
            TurnPerHopRe[scale * ToneCount + tone] = static_cast<float>(std::cos(turn));
            TurnPerHopIm[scale * ToneCount + tone] = static_cast<float>(std::sin(turn));
        }
}

void TToneEnergies::Add(const THopSum& hop) {
    ++Newest;
    // The same hop sums for every hypothesis, in the lanes' order; copied in blocks of a known size,
    // which the compiler does in a few moves.
    std::array<float, Lanes> hopRe, hopIm;
    for (std::size_t tone = 0; tone < ToneCount; ++tone) {
        hopRe[tone] = static_cast<float>(hop[tone].real());
        hopIm[tone] = static_cast<float>(hop[tone].imag());
    }
    for (std::size_t scale = 1; scale < ScaleCount; ++scale) {
        std::memcpy(hopRe.data() + scale * ToneCount, hopRe.data(), ToneCount * sizeof(float));
        std::memcpy(hopIm.data() + scale * ToneCount, hopIm.data(), ToneCount * sizeof(float));
    }
    const std::size_t recent = static_cast<std::size_t>(Newest % static_cast<std::int64_t>(WindowHops)) * Lanes;
    TurnAndSum(hopRe.data(), hopIm.data(), TurnPerHopRe.data(), TurnPerHopIm.data(), TurnRe.data(), TurnIm.data(),
               RecentRe.data() + recent, RecentIm.data() + recent, SumRe.data(), SumIm.data(),
               EnergyStore.data() + Slot(Newest) * Lanes, static_cast<float>(EnergyScale));
    const float* energies = EnergyStore.data() + Slot(Newest) * Lanes;
    if (Newest % static_cast<std::int64_t>(RenormaliseEveryHops) == 0) {
        for (std::size_t i = 0; i < Lanes; ++i) {
            const float length = std::hypot(TurnRe[i], TurnIm[i]);
            TurnRe[i] /= length;
            TurnIm[i] /= length;
        }
        // The running sums are rebuilt from the hops they hold, so rounding cannot pile up.
        std::fill(SumRe.begin(), SumRe.end(), 0.0F);
        std::fill(SumIm.begin(), SumIm.end(), 0.0F);
        for (std::size_t back = 0; back < WindowHops; ++back)
            for (std::size_t i = 0; i < Lanes; ++i) {
                SumRe[i] += RecentRe[back * Lanes + i];
                SumIm[i] += RecentIm[back * Lanes + i];
            }
    }

    // The background: the newest window in, the one BackgroundHops back out (still held, as the
    // history is longer).
    float* background = BackgroundStore.data() + Slot(Newest) * Lanes;
    const bool full = Newest >= static_cast<std::int64_t>(BackgroundHops);
    for (std::size_t i = 0; i < Lanes; ++i) BackgroundSum[i] += energies[i];
    if (full) {
        const float* leaving = EnergyStore.data() + Slot(Newest - static_cast<std::int64_t>(BackgroundHops)) * Lanes;
        for (std::size_t i = 0; i < Lanes; ++i) BackgroundSum[i] -= leaving[i];
    }
    for (std::size_t i = 0; i < Lanes; ++i)
        background[i] = static_cast<float>(std::max(BackgroundSum[i], 0.0) / BackgroundHops);

    TStrongestTone* strongest = StrongestStore.data() + Slot(Newest) * ScaleCount;
    for (std::size_t scale = 0; scale < ScaleCount; ++scale)
        strongest[scale] = StrongestOf(energies + scale * ToneCount);

    // The quietest tones hold all the energy but the loudest few's.
    const float* nominalRow = energies + NominalScale * ToneCount;
    TRowLanes nominal(nominalRow);
    double quiet = 0.0;
    for (std::size_t tone = 0; tone < ToneCount; ++tone) quiet += nominalRow[tone];
    for (std::size_t loud = 0; loud < ToneCount - QuietTones; ++loud) quiet -= nominal.TakeLargest().second;
    Noise[Slot(Newest)] = static_cast<float>(quiet / QuietTones / QuietOverMean);
}

float TToneEnergies::NoiseEnergy(std::int64_t windowEndHop) const {
    return Held(windowEndHop) ? Noise[Slot(windowEndHop)] : 0.0F;
}

}  // namespace tonkarel::receiver
