/*
 * Generates a sine of one frequency, or of several in turn, as unsigned 8-bit samples. The
 * constructor checks its input and turns each frequency into cycles per sample. Fill advances a
 * phase and a position kept in the object, so successive buffers join without a jump, and the
 * phase also runs on when Step changes the frequency.
 */
#include "signal/SteadyTone.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <utility>

namespace tonkarel::signal {
namespace {

// Above this level a sample would leave the byte range around the zero line.
constexpr std::uint8_t HighestAmplitude = 127;

std::string Hertz(double frequency) {
    std::string text = std::to_string(frequency);
    // "1234.500000" -> "1234.5", "980.000000" -> "980"
    text.erase(text.find_last_not_of('0') + 1);
    if (text.ends_with('.')) text.pop_back();
    return text;
}

}  // namespace

std::optional<std::string> SteadyToneFrequencyProblem(double frequency, std::uint32_t sampleRate) {
    // NaN has to be caught here, since it would slip through both comparisons.
    if (!std::isfinite(frequency) || frequency <= 0.0) return "the frequency must be above 0 Hz";
    if (2.0 * frequency >= static_cast<double>(sampleRate))
        return "the frequency must be below half the rate, " + Hertz(sampleRate / 2.0) + " Hz at " +
               std::to_string(sampleRate) + " frames per second";
    return std::nullopt;
}

TSteadyTone::TSteadyTone(double frequency, std::uint8_t amplitude, std::uint32_t sampleRate)
    : TSteadyTone(std::vector<double>{frequency}, 0, amplitude, sampleRate) {}

TSteadyTone::TSteadyTone(std::vector<double> frequencies, std::uint32_t stepMs, std::uint8_t amplitude,
                         std::uint32_t sampleRate)
    : amplitude_(amplitude) {
    if (frequencies.empty()) throw std::invalid_argument("a tone needs a frequency");
    if (amplitude == 0 || amplitude > HighestAmplitude)
        throw std::invalid_argument("amplitude " + std::to_string(amplitude) + " is outside 1 to " +
                                    std::to_string(HighestAmplitude));
    // The product is the step's length in thousandths of a sample, widened because it can pass 32
    // bits: 200000 ms at 22050 is 4410000000.
    if (frequencies.size() > 1 && std::uint64_t{stepMs} * sampleRate < 1000)
        throw std::invalid_argument("a step of " + std::to_string(stepMs) + " ms is shorter than one sample");
    for (const double frequency : frequencies) {
        if (auto problem = SteadyToneFrequencyProblem(frequency, sampleRate))
            throw std::invalid_argument("tone of " + Hertz(frequency) + " Hz: " + *problem);
        cyclesPerSample_.push_back(frequency / sampleRate);
    }
    // A single frequency never steps.
    stepFrames_ = frequencies.size() > 1 ? std::uint64_t{stepMs} * sampleRate : 0;
    // The largest value stands for a step without end. Otherwise adding 500 rounds the division to
    // the nearest sample.
    stepEnds_ = stepFrames_ == 0 ? std::numeric_limits<std::uint64_t>::max() : (stepFrames_ + 500) / 1000;
}

// The next step's end is worked out from the count of steps, not added up from rounded lengths,
// so the steps keep their nominal time on average.
void TSteadyTone::Step() {
    step_ = (step_ + 1) % cyclesPerSample_.size();
    ++steps_;
    // At 25 ms and 22025 samples per second a step is 550625 thousandths, so the steps end at 551,
    // 1101 and 1652.
    stepEnds_ = ((steps_ + 1) * stepFrames_ + 500) / 1000;
}

void TSteadyTone::Fill(std::span<Sample> samples) {
    for (Sample& sample : samples) {
        while (position_ >= stepEnds_) Step();
        // With the amplitude at most 127 the value stays within 1 to 255, so the cast below fits a
        // byte.
        const double value = std::sin(2.0 * std::numbers::pi * phase_) * amplitude_ + 128.0;
        sample = static_cast<Sample>(std::nearbyint(value));  // the current mode: ties to even
        phase_ += cyclesPerSample_[step_];
        atCycleStart_ = phase_ >= 1.0;
        // Subtracting keeps the part beyond the full cycle, as 1.2 becomes 0.2; setting 0 would
        // lower the pitch. Once is enough, because a frequency below half the rate adds less than
        // 0.5 per sample.
        if (atCycleStart_) phase_ -= 1.0;
        ++position_;
    }
}

}  // namespace tonkarel::signal
