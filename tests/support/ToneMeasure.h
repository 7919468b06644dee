#pragma once
// Measures a sine in unsigned 8-bit samples around the zero line 128, as a meter on the output
// would: its frequency from the upward crossings of the zero line, its level and phase by fitting
// a sine of a known frequency. Include as "support/ToneMeasure.h".

#include <cstdint>
#include <span>

namespace tonkarel::test {

// The frequency in hertz: each upward crossing of the zero line placed between its two samples by
// straight-line interpolation, and the period taken from the least-squares line through the
// crossing times. Needs at least two crossings (otherwise 0).
double MeasuredFrequency(std::span<const std::uint8_t> samples, double frameRate);

struct TSineFit {
    double Amplitude = 0;    // peak, in sample steps
    double Phase = 0;        // in cycles at the first sample, 0 <= Phase < 1 (0: the zero line going up)
    double ResidualRms = 0;  // what the sine leaves unexplained, in sample steps
};

// The sine of this frequency that fits the samples best, by least squares.
TSineFit FitSine(std::span<const std::uint8_t> samples, double frequency, double frameRate);

// a - b in cycles, brought into -0.5 .. 0.5.
double PhaseDifference(double a, double b);

}  // namespace tonkarel::test
