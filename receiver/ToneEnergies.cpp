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

// Plain complex products: the library's handle infinities and NaNs, which cannot arise here, at
// many times the cost.
std::complex<double> Times(std::complex<double> a, std::complex<double> b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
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
      TurnPerHop(ScaleCount * ToneCount),
      Turn(ScaleCount * ToneCount, 1.0),
      Recent(WindowHops * ScaleCount * ToneCount),
      WindowSum(ScaleCount * ToneCount),
      EnergyStore(HistoryHops * ScaleCount * ToneCount),
      Noise(HistoryHops)
{
    const double windowSamples = static_cast<double>(WindowSamples());
    EnergyScale = 4.0 / (windowSamples * windowSamples);
    const auto frequencies = ToneFrequencies();
    for (std::size_t scale = 0; scale < ScaleCount; ++scale)
        for (std::size_t tone = 0; tone < ToneCount; ++tone) {
            const double offset = frequencies[tone] * (ScaleFactor(scale) - 1.0);
            TurnPerHop[scale * ToneCount + tone] =
                std::polar(1.0, -2 * std::numbers::pi * offset * static_cast<double>(hopSamples) / sampleRate);
        }
}

void TToneEnergies::Add(const THopSum& hop)
{
    ++Newest;
    const std::size_t recentBase = static_cast<std::size_t>(Newest % static_cast<std::int64_t>(WindowHops)) * ScaleCount * ToneCount;
    float* energies = EnergyStore.data() + Slot(Newest) * ScaleCount * ToneCount;
    for (std::size_t scale = 0; scale < ScaleCount; ++scale)
        for (std::size_t tone = 0; tone < ToneCount; ++tone) {
            const std::size_t i = scale * ToneCount + tone;
            const std::complex<double> turned = Times(hop[tone], Turn[i]);
            WindowSum[i] += turned - Recent[recentBase + i];
            Recent[recentBase + i] = turned;
            Turn[i] = Times(Turn[i], TurnPerHop[i]);
            energies[i] = static_cast<float>(std::norm(WindowSum[i]) * EnergyScale);
        }
    if (Newest % static_cast<std::int64_t>(RenormaliseEveryHops) == 0) {
        for (auto& turn : Turn)
            turn /= std::abs(turn);
        // The running sums are rebuilt from the hops they hold, so rounding cannot pile up.
        std::fill(WindowSum.begin(), WindowSum.end(), 0.0);
        for (std::size_t back = 0; back < WindowHops; ++back)
            for (std::size_t i = 0; i < ScaleCount * ToneCount; ++i)
                WindowSum[i] += Recent[back * ScaleCount * ToneCount + i];
    }

    std::array<float, ToneCount> nominal{};
    std::copy_n(energies + NominalScale * ToneCount, ToneCount, nominal.begin());
    std::nth_element(nominal.begin(), nominal.begin() + QuietTones, nominal.end());
    double quiet = 0.0;
    for (std::size_t tone = 0; tone < QuietTones; ++tone)
        quiet += nominal[tone];
    Noise[Slot(Newest)] = static_cast<float>(quiet / QuietTones / QuietOverMean);
}

float TToneEnergies::NoiseEnergy(std::int64_t windowEndHop) const
{
    return Held(windowEndHop) ? Noise[Slot(windowEndHop)] : 0.0F;
}

}  // namespace tonkarel::receiver
