/*
 * Computes filter taps by shaping a sinc with a Blackman window and dividing by their sum, and
 * estimates how many taps a given transition needs.
 */
#include "iq/LowPass.h"

#include <cmath>
#include <numbers>

namespace tonkarel::iq {

std::vector<double> BlackmanLowPass(std::size_t length, double cutoff) {
    std::vector<double> taps(length);
    double sum = 0.0;
    const double middle = static_cast<double>(length - 1) / 2.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) - middle;
        // At the centre the quotient would be 0/0, so its limit is used. An odd length reaches it
        // (5 taps: i = 2), an even one does not.
        const double sinc =
            t == 0.0 ? 2.0 * cutoff : std::sin(2.0 * std::numbers::pi * cutoff * t) / (std::numbers::pi * t);
        const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(length - 1);
        taps[i] = sinc * (0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2.0 * phase));
        sum += taps[i];
    }
    for (double& tap : taps) tap /= sum;
    return taps;
}

std::size_t BlackmanLength(double rate, double transitionHz) {
    // Rounded up: 220250 Hz with a 5000 Hz transition gives 242.275, so 243 taps.
    return static_cast<std::size_t>(std::ceil(5.5 * rate / transitionHz));
}

}  // namespace tonkarel::iq
