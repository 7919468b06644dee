#pragma once
// The 8-bit stream of a live output, brought up to an IQ rate for a transmitter: each sample's
// distance from the zero line over the stream's level, then interpolated by a low-pass that keeps
// the tones (all below 1.2 kHz) and stops from 4 kHz, so the images of 22025 Hz that holding or
// plainly resampling the samples would put on the air stay more than 90 dB down. (A stream known in
// advance, as render's, is made afresh at the IQ rate instead: see ToneSignal.h.)

#include <cstdint>
#include <span>
#include <vector>

namespace tonkarel::iq {

class TAudioUpsampler {
public:
    // `multiple`: IQ samples per audio sample, 1 or more.
    explicit TAudioUpsampler(std::uint32_t audioRate, std::uint32_t multiple);

    // Appends samples.size() * multiple tone samples at +-1 of full level (`level`: the 8-bit stream's
    // peak around 128). The filter's delay (half its length) carries over between calls.
    void Upsample(std::span<const std::uint8_t> samples, std::uint8_t level, std::vector<float>& out);

    // How many IQ samples late the output is against the input (the filter's delay).
    std::size_t DelaySamples() const noexcept { return delay_; }

private:
    std::uint32_t multiple_;
    std::vector<float> taps_;     // at the IQ rate, scaled by the multiple
    std::vector<float> history_;  // the last inputs, newest last
    std::size_t delay_;
};

}  // namespace tonkarel::iq
