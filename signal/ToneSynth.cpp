#include "signal/ToneSynth.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace tonkarel::signal {
namespace {

// Above this level a sample would leave the byte range around the zero line.
constexpr std::uint8_t HighestAmplitude = 127;

// The sample before rounding, sin(i * omega) * amplitude + 128, as the extended-precision formula gives it.
long double ExtendedValue(std::int64_t i, double omega, std::uint8_t amplitude) {
    return std::sin(static_cast<long double>(i) * omega) * amplitude + 128.0L;
}

// Worked out in double precision the value differs from the extended one by less than 3e-7: the phase
// of any tone stays below 2^24 radians, so forming it in double is off by at most 2^-29, and the level
// is below 128. Only a value that close to a rounding tie could round differently, so only there is
// the much slower extended form worked out; the bytes are those of the extended formula throughout.
constexpr double TieMargin = 1e-5;

// The sample as an integer, sin(i * omega) * amplitude + 128 rounded to nearest, ties to even.
std::int64_t RoundedSample(std::int64_t i, double omega, std::uint8_t amplitude) {
    const double value = std::sin(static_cast<double>(i) * omega) * amplitude + 128.0;
    if (std::abs(value - std::floor(value) - 0.5) < TieMargin)
        return static_cast<std::int64_t>(
            std::nearbyint(ExtendedValue(i, omega, amplitude)));  // the current mode: to even
    return static_cast<std::int64_t>(std::floor(value + 0.5));
}

}  // namespace

std::optional<std::string> TonePreconditionProblem(std::uint16_t Frequency, std::uint16_t DurationMs,
                                                   std::uint8_t Amplitude, std::uint16_t SampleRate) {
    const std::string tone = "tone of " + std::to_string(Frequency) + " Hz for " + std::to_string(DurationMs) +
                             " ms at " + std::to_string(SampleRate) + " frames per second";
    if (Frequency == 0) return tone + ": the frequency must be above 0 Hz";
    if (2U * Frequency >= SampleRate)
        return tone + ": the frequency must be below half the rate, or the tone never ends";
    if (std::uint32_t{SampleRate} * DurationMs < 1000U) return tone + ": shorter than one sample";
    if (Amplitude == 0 || Amplitude > HighestAmplitude)
        return tone + ": amplitude " + std::to_string(Amplitude) + " is outside 1 to " +
               std::to_string(HighestAmplitude);
    return std::nullopt;
}

std::vector<Sample> ComputeTone(std::uint16_t Frequency, std::uint16_t DurationMs, std::uint8_t Amplitude,
                                std::uint16_t SampleRate) {
    if (auto problem = TonePreconditionProblem(Frequency, DurationMs, Amplitude, SampleRate))
        throw std::invalid_argument(*problem);

    // The step is formed in extended precision and kept as a double.
    const double omega =
        static_cast<double>(static_cast<long double>(Frequency) * 2.0L * std::numbers::pi_v<long double> / SampleRate);
    const std::uint32_t nominal = std::uint32_t{SampleRate} * DurationMs / 1000U;

    std::vector<Sample> samples;
    samples.reserve(nominal + SampleRate / Frequency + 1U);
    bool previousUpper = false;
    for (std::int64_t i = 0;; ++i) {
        const auto sample = static_cast<Sample>(RoundedSample(i, omega, Amplitude) & 0xFF);
        const bool upper = sample >= ZeroLine;
        // Past the nominal length the tone stops just before the first sample of a new cycle.
        if (i >= nominal && upper && !previousUpper) break;
        samples.push_back(sample);
        previousUpper = upper;
    }
    return samples;
}

std::span<const Sample> CachedTone(TSignalState& state, std::uint16_t Frequency, std::uint16_t DurationMs) {
    const TToneKey key{Frequency, DurationMs, state.Amplitude, state.SampleRate};
    auto samples = state.ToneCache.Find(key);
    if (samples.empty())
        samples = state.ToneCache.Store(key, ComputeTone(Frequency, DurationMs, state.Amplitude, state.SampleRate));
    return samples;
}

void AppendTone(TSignalState& state, std::uint16_t Frequency, std::uint16_t DurationMs) {
    state.PendingSamples.append(CachedTone(state, Frequency, DurationMs));
}

}  // namespace tonkarel::signal
