#include "receiver/ToneEnergies.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tonkarel::receiver {
namespace {

constexpr double ScaleStep = 0.005;
constexpr std::size_t RenormaliseEveryHops = 256;

std::size_t PowerOfTwoAtLeast(std::size_t count)
{
    std::size_t size = 1;
    while (size < count)
        size *= 2;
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

// Noise is judged from the quietest tones, so that the one on air and whatever it leaks into its
// neighbours do not count. Noise energies are exponentially distributed; with eleven tones holding
// only noise, the lowest eight of them average this fraction of the mean.
constexpr std::size_t QuietTones = 8;
constexpr double QuietOverMean =
    (1.0 / 11 + (1.0 / 11 + 1.0 / 10) + (1.0 / 11 + 1.0 / 10 + 1.0 / 9) + (1.0 / 11 + 1.0 / 10 + 1.0 / 9 + 1.0 / 8) +
     (1.0 / 11 + 1.0 / 10 + 1.0 / 9 + 1.0 / 8 + 1.0 / 7) + (1.0 / 11 + 1.0 / 10 + 1.0 / 9 + 1.0 / 8 + 1.0 / 7 + 1.0 / 6) +
     (1.0 / 11 + 1.0 / 10 + 1.0 / 9 + 1.0 / 8 + 1.0 / 7 + 1.0 / 6 + 1.0 / 5) +
     (1.0 / 11 + 1.0 / 10 + 1.0 / 9 + 1.0 / 8 + 1.0 / 7 + 1.0 / 6 + 1.0 / 5 + 1.0 / 4)) /
    QuietTones;

}  // namespace

double ScaleFactor(std::size_t scale)
{
    return 1.0 + ScaleStep * (static_cast<double>(scale) - static_cast<double>(NominalScale));
}

TToneEnergies::TToneEnergies(double sampleRate, std::size_t hopSamples, std::size_t windowHops, std::size_t historyHops)
    : HopSamples(hopSamples),
      WindowHops(windowHops),
      HistoryHops(PowerOfTwoAtLeast(historyHops)),
      TurnPerHopRe(Lanes),
      TurnPerHopIm(Lanes),
      TurnRe(Lanes, 1.0F),
      TurnIm(Lanes, 0.0F),
      RecentRe(WindowHops * Lanes),
      RecentIm(WindowHops * Lanes),
      SumRe(Lanes),
      SumIm(Lanes),
      EnergyStore(HistoryHops * Lanes),
      IdleStrongestStore(HistoryHops * ScaleCount),
      Noise(HistoryHops)
{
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

void TToneEnergies::Add(const THopSum& hop)
{
    ++Newest;
    // The same hop sums for every hypothesis, in the lanes' order.
    std::array<float, Lanes> hopRe, hopIm;
    for (std::size_t tone = 0; tone < ToneCount; ++tone) {
        hopRe[tone] = static_cast<float>(hop[tone].real());
        hopIm[tone] = static_cast<float>(hop[tone].imag());
    }
    for (std::size_t scale = 1; scale < ScaleCount; ++scale) {
        std::copy_n(hopRe.begin(), ToneCount, hopRe.begin() + scale * ToneCount);
        std::copy_n(hopIm.begin(), ToneCount, hopIm.begin() + scale * ToneCount);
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

    // The idle tone is the strongest when it beats every other (the first of equals counts).
    for (std::size_t scale = 0; scale < ScaleCount; ++scale) {
        const float* row = energies + scale * ToneCount;
        float others = 0.0F;
        for (std::size_t tone = 0; tone < IdleTone; ++tone)
            others = std::max(others, row[tone]);
        IdleStrongestStore[Slot(Newest) * ScaleCount + scale] = row[IdleTone] > others ? 1 : 0;
    }

    std::array<float, ToneCount> nominal{};
    std::copy_n(energies + NominalScale * ToneCount, ToneCount, nominal.begin());
    std::nth_element(nominal.begin(), nominal.begin() + QuietTones, nominal.end());
    double quiet = 0.0;
    for (std::size_t tone = 0; tone < QuietTones; ++tone)
        quiet += nominal[tone];
    Noise[Slot(Newest)] = static_cast<float>(quiet / QuietTones / QuietOverMean);
}

TStrongestTone TToneEnergies::Strongest(std::int64_t windowEndHop, std::size_t scale) const
{
    TStrongestTone strongest;
    const float* row = Energies(windowEndHop, scale);
    for (std::size_t tone = 0; tone < ToneCount; ++tone) {
        const float energy = row[tone];
        if (energy > strongest.Energy) {
            strongest.RunnerUp = strongest.Energy;
            strongest.Energy = energy;
            strongest.Tone = tone;
        } else if (energy > strongest.RunnerUp) {
            strongest.RunnerUp = energy;
        }
    }
    return strongest;
}

float TToneEnergies::NoiseEnergy(std::int64_t windowEndHop) const
{
    return Held(windowEndHop) ? Noise[Slot(windowEndHop)] : 0.0F;
}

}  // namespace tonkarel::receiver
