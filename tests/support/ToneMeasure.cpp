/*
 * Recovers the frequency, level and phase of a tone from its samples. The frequency comes from the
 * samples alone, while the fit is given one and solves for a cosine and a sine part at it. Phases
 * are in cycles, so those of two fits can be compared with the wrapped difference.
 */
#include "support/ToneMeasure.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace tonkarel::test {

double MeasuredFrequency(std::span<const std::uint8_t> samples, double frameRate) {
    std::vector<double> crossings;
    for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
        const double before = samples[i] - 128.0;
        const double after = samples[i + 1] - 128.0;
        // The pair 126, 130 gives -2 and 2 and a crossing at i + 0.5; a sample of exactly 128
        // counts once, as the end of its rise.
        if (before < 0 && after >= 0) crossings.push_back(static_cast<double>(i) + -before / (after - before));
    }
    if (crossings.size() < 2) return 0;
    const double n = static_cast<double>(crossings.size());
    const double meanIndex = (n - 1) / 2;
    double meanTime = 0;
    for (const double t : crossings) meanTime += t / n;
    double covariance = 0;
    double variance = 0;
    for (std::size_t k = 0; k < crossings.size(); ++k) {
        const double dk = static_cast<double>(k) - meanIndex;
        covariance += dk * (crossings[k] - meanTime);
        variance += dk * dk;
    }
    // The slope is samples per cycle: crossings at 10, 20 and 30 give 20 / 2 = 10, at 8000 frames
    // a second 800 Hz.
    return frameRate / (covariance / variance);
}

TSineFit FitSine(std::span<const std::uint8_t> samples, double frequency, double frameRate) {
    const double step = 2 * std::numbers::pi * frequency / frameRate;
    double cc = 0, cs = 0, ss = 0, vc = 0, vs = 0;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double c = std::cos(step * static_cast<double>(n));
        const double s = std::sin(step * static_cast<double>(n));
        const double v = samples[n] - 128.0;
        cc += c * c;
        cs += c * s;
        ss += s * s;
        vc += v * c;
        vs += v * s;
    }
    // v = a cos + b sin = R sin(theta + phi): a = R sin phi, b = R cos phi.
    const double determinant = cc * ss - cs * cs;
    // Cramer's rule on the two normal equations; the determinant must not be 0.
    const double a = (vc * ss - vs * cs) / determinant;
    const double b = (vs * cc - vc * cs) / determinant;
    double residual = 0;
    for (std::size_t n = 0; n < samples.size(); ++n) {
        const double model = a * std::cos(step * static_cast<double>(n)) + b * std::sin(step * static_cast<double>(n));
        const double error = samples[n] - 128.0 - model;
        residual += error * error;
    }
    double phase = std::atan2(a, b) / (2 * std::numbers::pi);
    // atan2 gives -0.5 to 0.5 cycles; -0.25 becomes 0.75.
    if (phase < 0) phase += 1;
    return {std::hypot(a, b), phase, std::sqrt(residual / static_cast<double>(samples.size()))};
}

double PhaseDifference(double a, double b) {
    const double difference = a - b;
    // 0.9 - 0.1 = 0.8 rounds to 1 and leaves -0.2.
    return difference - std::round(difference);
}

}  // namespace tonkarel::test
