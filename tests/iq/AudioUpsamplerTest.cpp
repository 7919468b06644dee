#include "iq/AudioUpsampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "signal/SignalState.h"
#include "signal/ToneSynth.h"

namespace tonkarel::iq {
namespace {

// The power of one frequency in the samples, as a sine of amplitude A reads A^2 / 4.
double PowerAt(const std::vector<float>& samples, double frequency, double rate) {
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < samples.size(); ++n)
        sum += static_cast<double>(samples[n]) *
               std::polar(1.0, -2.0 * std::numbers::pi * frequency * static_cast<double>(n) / rate);
    return std::norm(sum / static_cast<double>(samples.size()));
}

std::vector<float> Upsampled(std::uint16_t frequency, std::uint8_t amplitude, std::uint32_t multiple) {
    const auto tone = signal::ComputeTone(frequency, 700, amplitude, 22025);
    TAudioUpsampler upsampler(22025, multiple);
    std::vector<float> out;
    // In pieces of a device buffer, as the driver hands them on.
    for (std::size_t start = 0; start < tone.size(); start += 4098)
        upsampler.Upsample(std::span(tone).subspan(start, std::min<std::size_t>(4098, tone.size() - start)), amplitude,
                           out);
    EXPECT_EQ(out.size(), tone.size() * multiple);
    return out;
}

TEST(AudioUpsampler, KeepsTheToneAtFullLevel) {
    for (std::uint16_t frequency : {471, 1153}) {
        const std::vector<float> out = Upsampled(frequency, 100, 10);
        // Past the filter's start, the tone at +-1, delayed by half the filter.
        const double power = PowerAt(std::vector<float>(out.begin() + 20000, out.end()), frequency, 220250);
        EXPECT_NEAR(std::sqrt(power) * 2.0, 1.0, 0.01) << frequency;
    }
}

// Holding or plainly resampling the samples would put images at 22025 Hz +- the tone on the air.
TEST(AudioUpsampler, TheImagesOf22025HzStayFarDown) {
    for (std::uint32_t multiple : {10U, 100U}) {
        const std::vector<float> out = Upsampled(1153, 100, multiple);
        const double rate = 22025.0 * multiple;
        const double tone = PowerAt(out, 1153, rate);
        for (double image : {22025.0 - 1153, 22025.0 + 1153, 44050.0 - 1153})
            EXPECT_LT(10.0 * std::log10(PowerAt(out, image, rate) / tone), -90.0) << multiple << " " << image;
    }
}

}  // namespace
}  // namespace tonkarel::iq
