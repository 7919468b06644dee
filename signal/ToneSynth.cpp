#include "signal/ToneSynth.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace tonkarel::signal {
namespace {

// Above this level a sample would leave the byte range around the zero line.
constexpr std::uint8_t HighestAmplitude = 127;

// Round to nearest with ties to even: the current rounding mode, which nothing in this program changes.
long double RoundHalfEven(long double value)
{
    return std::nearbyint(value);
}

}  // namespace

std::optional<std::string> TonePreconditionProblem(std::uint16_t Frequency, std::uint16_t DurationMs,
                                                   std::uint8_t Amplitude, std::uint16_t SampleRate)
{
    const std::string tone = "tone of " + std::to_string(Frequency) + " Hz for " + std::to_string(DurationMs) +
                             " ms at " + std::to_string(SampleRate) + " frames per second";
    if (Frequency == 0)
        return tone + ": the frequency must be above 0 Hz";
    if (2U * Frequency >= SampleRate)
        return tone + ": the frequency must be below half the rate, or the tone never ends";
    if (std::uint32_t{SampleRate} * DurationMs < 1000U)
        return tone + ": shorter than one sample";
    if (Amplitude == 0 || Amplitude > HighestAmplitude)
        return tone + ": amplitude " + std::to_string(Amplitude) + " is outside 1 to " +
               std::to_string(HighestAmplitude);
    return std::nullopt;
}

std::vector<Sample> ComputeTone(std::uint16_t Frequency, std::uint16_t DurationMs, std::uint8_t Amplitude,
                                std::uint16_t SampleRate)
{
    if (auto problem = TonePreconditionProblem(Frequency, DurationMs, Amplitude, SampleRate))
        throw std::invalid_argument(*problem);

    // The step is formed in extended precision and kept as a double; the sines are taken in extended
    // precision. No requested sample lies near a rounding tie, so the bytes do not hang on this.
    const double omega = static_cast<double>(static_cast<long double>(Frequency) * 2.0L *
                                             std::numbers::pi_v<long double> / SampleRate);
    const std::uint32_t nominal = std::uint32_t{SampleRate} * DurationMs / 1000U;

    std::vector<Sample> samples;
    samples.reserve(nominal + SampleRate / Frequency + 1U);
    bool previousUpper = false;
    for (std::int64_t i = 0;; ++i) {
        const long double value =
            RoundHalfEven(std::sin(static_cast<long double>(i) * omega) * Amplitude + 128.0L);
        const auto sample = static_cast<Sample>(static_cast<std::int64_t>(value) & 0xFF);
        const bool upper = sample >= ZeroLine;
        // Past the nominal length the tone stops just before the first sample of a new cycle.
        if (i >= nominal && upper && !previousUpper)
            break;
        samples.push_back(sample);
        previousUpper = upper;
    }
    return samples;
}

void AppendTone(TSignalState& state, std::uint16_t Frequency, std::uint16_t DurationMs)
{
    const TToneKey key{Frequency, DurationMs, state.Amplitude, state.SampleRate};
    auto samples = state.ToneCache.Find(key);
    if (samples.empty())
        samples = state.ToneCache.Store(key, ComputeTone(Frequency, DurationMs, state.Amplitude, state.SampleRate));
    state.PendingSamples.append(samples);
}

}  // namespace tonkarel::signal
