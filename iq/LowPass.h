#pragma once
// The windowed-sinc low-pass (Blackman) that the upsampler and the demodulator both filter with.

#include <cstddef>
#include <vector>

namespace tonkarel::iq {

// The taps of a Blackman-windowed sinc of `length` taps that cuts at `cutoff` cycles per sample,
// scaled so that the filter's gain at zero is 1.
std::vector<double> BlackmanLowPass(std::size_t length, double cutoff);

// Taps enough for a transition band `transitionHz` wide at `rate`: a Blackman window needs about 5.5
// rate / transition.
std::size_t BlackmanLength(double rate, double transitionHz);

}  // namespace tonkarel::iq
