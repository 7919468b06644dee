/*
 * Raises the sample rate by a whole multiple with a polyphase low-pass: the constructor designs
 * the taps, and Upsample slides each input into a short history and computes one output per phase
 * from it. The history outlives the call, so a stream may be cut into blocks anywhere.
 */
#include "iq/AudioUpsampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "iq/LowPass.h"

namespace tonkarel::iq {
namespace {

constexpr double TonePassHz = 1500.0;
constexpr double ToneStopHz = 4000.0;

}  // namespace

TAudioUpsampler::TAudioUpsampler(std::uint32_t audioRate, std::uint32_t multiple)
    : multiple_(std::max<std::uint32_t>(multiple, 1)) {
    const double rate = static_cast<double>(audioRate) * multiple_;
    // A whole number of input samples long.
    std::size_t length = BlackmanLength(rate, ToneStopHz - TonePassHz);
    // Rounded up so that every phase has equally many taps: a length of 50 with a multiple of 8
    // becomes 56, and the history holds 7 inputs.
    length = (length + multiple_ - 1) / multiple_ * multiple_;
    const std::vector<double> taps = BlackmanLowPass(length, (TonePassHz + ToneStopHz) / 2.0 / rate);
    taps_.resize(length);
    // Each output sums only one tap in multiple_, so the taps are scaled up by it to keep the
    // tone's level.
    for (std::size_t i = 0; i < length; ++i) taps_[i] = static_cast<float>(taps[i] * multiple_);
    history_.assign(length / multiple_, 0.0F);
    delay_ = length / 2;
}

void TAudioUpsampler::Upsample(std::span<const std::uint8_t> samples, std::uint8_t level, std::vector<float>& out) {
    const float scale = 1.0F / static_cast<float>(std::max<std::uint8_t>(level, 1));
    const std::size_t span = history_.size();
    for (const std::uint8_t sample : samples) {
        std::rotate(history_.begin(), history_.begin() + 1, history_.end());
        history_.back() = (static_cast<float>(sample) - 128.0F) * scale;
        // Output phase p takes the taps p, p + multiple, ... against the newest input back.
        for (std::uint32_t phase = 0; phase < multiple_; ++phase) {
            float value = 0.0F;
            for (std::size_t k = 0; k < span; ++k) value += taps_[phase + k * multiple_] * history_[span - 1 - k];
            out.push_back(value);
        }
    }
}

}  // namespace tonkarel::iq
