#pragma once
// Recordings as an SDR receiver would make them of our own transmission, for the tests and the
// bench: rendered by iq/, then heard through a receiver whose clock runs a few ppm off (its samples
// come a little faster than it thinks, and its tuner sits off by as much of the carrier frequency),
// beside a neighbouring channel's carrier, in white noise at a carrier-to-noise ratio.

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "iq/IqRender.h"

namespace tonkarel::iq::test {

using TComplexSamples = std::vector<std::complex<float>>;

// The plan's IQ samples as RenderIq makes them (cf32).
TComplexSamples RenderedIq(const std::vector<std::string>& calls, const TIqRenderSettings& settings);

struct TReception {
    double ClockErrorPpm = 0.0;  // the receiver's clock, fast when positive
    double CarrierHz = 87.34e6;  // for the tuner's error
    double NoiseCnrDb = 100.0;   // the wanted carrier's power over the noise's in 25 kHz
    double CarrierPower = 1.0;   // of the wanted carrier, unmodulated, at the recording's scale
    std::uint32_t Seed = 1;
};

// What the receiver records of `sent` (plus `neighbour`, when not empty, sent alongside at the same rate).
TComplexSamples Received(const TComplexSamples& sent, const TComplexSamples& neighbour, double rate,
                         const TReception& reception);

// Samples written as cu8, as rtl_sdr writes them (scaled by `gain` first).
std::string AsCu8(const TComplexSamples& samples, float gain);

}  // namespace tonkarel::iq::test
