#include "iq/CarrierSearch.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "iq/Fft.h"

namespace tonkarel::iq {
namespace {

// About 30 Hz a bin: an AM carrier stands well clear of its sidebands, 1 kHz and more away.
constexpr double BinGoalHz = 30.0;
// FM's power lies within its deviation and the highest tone of the carrier, both ways.
constexpr double FmHalfWidthHz = 7000.0;
constexpr double NeighbourMarginDb = 3.0;

std::size_t FftSize(double rate) {
    std::size_t size = 256;
    while (static_cast<double>(size) * BinGoalHz < rate && size < (std::size_t{1} << 20)) size <<= 1;
    return size;
}

}  // namespace

std::optional<double> FindCarrier(std::span<const TIqSample> samples, double rate, TModulationKind kind,
                                  double spanHz) {
    std::size_t size = FftSize(rate);
    while (size > 256 && samples.size() < size) size >>= 1;
    if (samples.size() < size) return std::nullopt;

    std::vector<double> power(size, 0.0);
    std::vector<std::complex<double>> block(size);
    for (std::size_t start = 0; start + size <= samples.size(); start += size) {
        for (std::size_t i = 0; i < size; ++i) {
            const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / size);
            block[i] = std::complex<double>(samples[start + i]) * window;
        }
        Fft(block);
        for (std::size_t i = 0; i < size; ++i) power[i] += std::norm(block[i]);
    }
    const double bin = rate / static_cast<double>(size);
    const auto frequencyOf = [&](std::size_t i) {
        return i < size / 2 ? static_cast<double>(i) * bin : (static_cast<double>(i) - static_cast<double>(size)) * bin;
    };
    // The span, kept inside the band with room for the signal itself.
    const double reach = std::min(spanHz, rate / 2.0 - (kind == TModulationKind::Fm ? FmHalfWidthHz : 2000.0));
    std::vector<std::size_t> inSpan;
    for (std::size_t i = 0; i < size; ++i)
        if (std::abs(frequencyOf(i)) <= reach) inSpan.push_back(i);
    if (inSpan.empty()) return std::nullopt;

    // For FM each bin counts with its neighbours over the signal's width, so that the signal's centre
    // wins rather than its strongest sideline.
    std::vector<double> strength(size, 0.0);
    const auto halfWidthBins = static_cast<std::ptrdiff_t>(kind == TModulationKind::Fm ? FmHalfWidthHz / bin : 1.0);
    std::vector<double> running(size + 1, 0.0);
    for (std::size_t i = 0; i < size; ++i) running[i + 1] = running[i] + power[i];
    for (std::size_t i : inSpan) {
        const auto low = std::max<std::ptrdiff_t>(0, static_cast<std::ptrdiff_t>(i) - halfWidthBins);
        const auto high = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(size) - 1,
                                                   static_cast<std::ptrdiff_t>(i) + halfWidthBins);
        strength[i] = running[static_cast<std::size_t>(high) + 1] - running[static_cast<std::size_t>(low)];
    }
    double strongest = 0.0;
    for (std::size_t i : inSpan) strongest = std::max(strongest, strength[i]);
    if (!(strongest > 0.0)) return std::nullopt;
    // Of the lines within the margin of the strongest, the one nearest the centre.
    const double threshold = strongest * std::pow(10.0, -NeighbourMarginDb / 10.0);
    std::size_t chosen = inSpan.front();
    double nearest = INFINITY;
    for (std::size_t i : inSpan) {
        if (strength[i] < threshold) continue;
        // A local peak only: the flank of a strong line is not a line of its own.
        const std::size_t before = (i + size - 1) % size, after = (i + 1) % size;
        if (strength[i] < strength[before] || strength[i] < strength[after]) continue;
        if (std::abs(frequencyOf(i)) < nearest) {
            nearest = std::abs(frequencyOf(i));
            chosen = i;
        }
    }
    // The centre of the power around the chosen line: within a bin or two for AM, the signal's width for FM.
    double weight = 0.0, moment = 0.0;
    for (std::ptrdiff_t k = -halfWidthBins; k <= halfWidthBins; ++k) {
        const auto wide = static_cast<std::ptrdiff_t>(size);
        const auto i = static_cast<std::size_t>((static_cast<std::ptrdiff_t>(chosen) + k + wide) % wide);
        weight += power[i];
        moment += power[i] * (frequencyOf(chosen) + static_cast<double>(k) * bin);
    }
    return weight > 0.0 ? moment / weight : frequencyOf(chosen);
}

}  // namespace tonkarel::iq
