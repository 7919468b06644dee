#include "iq/AudioUpsampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tonkarel::iq {
namespace {

constexpr double TonePassHz = 1500.0;
constexpr double ToneStopHz = 4000.0;

}  // namespace

TAudioUpsampler::TAudioUpsampler(std::uint32_t audioRate, std::uint32_t multiple)
    : multiple_(std::max<std::uint32_t>(multiple, 1)) {
    const double rate = static_cast<double>(audioRate) * multiple_;
    // Blackman: about 5.5 rate / transition taps; a whole number of input samples long.
    std::size_t length = static_cast<std::size_t>(std::ceil(5.5 * rate / (ToneStopHz - TonePassHz)));
    length = (length + multiple_ - 1) / multiple_ * multiple_;
    const double cutoff = (TonePassHz + ToneStopHz) / 2.0 / rate;
    std::vector<double> taps(length);
    double sum = 0.0;
    const double middle = static_cast<double>(length - 1) / 2.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) - middle;
        const double sinc =
            t == 0.0 ? 2.0 * cutoff : std::sin(2.0 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
        const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(length - 1);
        taps[i] = sinc * (0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase));
        sum += taps[i];
    }
    taps_.resize(length);
    for (std::size_t i = 0; i < length; ++i) taps_[i] = static_cast<float>(taps[i] / sum * multiple_);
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
