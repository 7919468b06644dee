/*
 * Makes the signals that stand in for a receiver's recordings. RenderedIq collects a rendering in
 * memory as floats. Received reads it at the pace of a clock that is slightly off, adds the
 * neighbour, turns the sum by the tuner's error and lays noise on top. AsCu8 packs samples into
 * bytes. The noise comes from a seeded generator, so a test can repeat its recording.
 */
#include "IqRecording.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace tonkarel::iq::test {
namespace {

class TCollect final : public TIqByteSink {
public:
    void Write(std::span<const std::uint8_t> bytes) override { Bytes.insert(Bytes.end(), bytes.begin(), bytes.end()); }
    std::vector<std::uint8_t> Bytes;
};

// Catmull-Rom between samples: the recordings are far oversampled, so this is close to exact.
std::complex<float> At(const TComplexSamples& samples, double position) {
    // Position 2.25 gives index 2 and t 0.25, and the curve runs through samples 1 to 4. At t = 0
    // the result is exactly p1.
    const auto index = static_cast<std::ptrdiff_t>(std::floor(position));
    const auto t = static_cast<float>(position - static_cast<double>(index));
    const auto sample = [&](std::ptrdiff_t i) {
        // Past either end the outermost sample is held, so a neighbour shorter than `sent` carries
        // on with its last value. `samples` must not be empty.
        i = std::clamp<std::ptrdiff_t>(i, 0, static_cast<std::ptrdiff_t>(samples.size()) - 1);
        return samples[static_cast<std::size_t>(i)];
    };
    const auto p0 = sample(index - 1), p1 = sample(index), p2 = sample(index + 1), p3 = sample(index + 2);
    return 0.5F * ((2.0F * p1) + (-p0 + p2) * t + (2.0F * p0 - 5.0F * p1 + 4.0F * p2 - p3) * (t * t) +
                   (-p0 + 3.0F * p1 - 3.0F * p2 + p3) * (t * t * t));
}

}  // namespace

TComplexSamples RenderedIq(const std::vector<std::string>& calls, const TIqRenderSettings& settings) {
    TIqRenderSettings asFloats = settings;
    // Whatever format the caller set, the bytes must be cf32, because they are copied unconverted
    // into complex floats below.
    asFloats.Format = TIqFormat::Cf32;
    TCollect sink;
    RenderIq({1, calls, 1}, asFloats, sink);
    TComplexSamples samples(sink.Bytes.size() / sizeof(std::complex<float>));
    std::memcpy(samples.data(), sink.Bytes.data(), samples.size() * sizeof(std::complex<float>));
    return samples;
}

TComplexSamples Received(const TComplexSamples& sent, const TComplexSamples& neighbour, double rate,
                         const TReception& reception) {
    const double ratio = 1.0 + reception.ClockErrorPpm * 1e-6;  // received samples per sent sample
    // 10 ppm at 87.34 MHz is 873.4 Hz.
    const double tunerErrorHz = reception.CarrierHz * reception.ClockErrorPpm * 1e-6;
    const auto count = static_cast<std::size_t>(static_cast<double>(sent.size()) * ratio);
    // White noise over the whole band: 25 kHz of it holds this much power.
    const double noisePower = reception.CarrierPower / std::pow(10.0, reception.NoiseCnrDb / 10.0) * rate / 25000.0;
    std::mt19937 random(reception.Seed);
    std::normal_distribution<float> gauss(0.0F, static_cast<float>(std::sqrt(noisePower / 2.0)));
    TComplexSamples received(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double position = static_cast<double>(n) / ratio;
        std::complex<float> sample = At(sent, position);
        if (!neighbour.empty()) sample += At(neighbour, position);
        // A tuner set too high sees the carrier lower.
        const double turn = -2.0 * std::numbers::pi * tunerErrorHz * static_cast<double>(n) / rate;
        // The turn comes after the neighbour is added, so both carriers shift together.
        sample *= std::complex<float>(static_cast<float>(std::cos(turn)), static_cast<float>(std::sin(turn)));
        received[n] = sample + std::complex<float>(gauss(random), gauss(random));
    }
    return received;
}

std::string AsCu8(const TComplexSamples& samples, float gain) {
    std::string bytes(samples.size() * 2, '\0');
    const auto byte = [](float value) {
        // -1 gives 0, 0 gives 128 and 1 gives 255. Clamping comes before the cast, since
        // converting a float outside the byte's range is undefined.
        return static_cast<char>(
            static_cast<std::uint8_t>(std::clamp(std::floor(value * 127.5F + 128.0F), 0.0F, 255.0F)));
    };
    for (std::size_t i = 0; i < samples.size(); ++i) {
        bytes[2 * i] = byte(samples[i].real() * gain);
        bytes[2 * i + 1] = byte(samples[i].imag() * gain);
    }
    return bytes;
}

}  // namespace tonkarel::iq::test
