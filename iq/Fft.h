#pragma once
// A plain radix-2 FFT, enough for finding a carrier in a spectrum.

#include <complex>
#include <span>

namespace tonkarel::iq {

// In place, forward (e^-j); the size must be a power of two.
void Fft(std::span<std::complex<double>> data);

}  // namespace tonkarel::iq
