#pragma once
// What a receiver outside the program makes of our IQ samples, written here independently of iq/:
// the four sample formats read as the SDR tools define them, an envelope detector for AM, a phase
// difference detector for FM, and a power spectrum (Welch's average of Hann-windowed FFTs).

#include <complex>
#include <string>
#include <string_view>
#include <vector>

namespace tonkarel::cli::test {

using TComplex = std::complex<double>;

// cu8: (b - 127.5) / 127.5; cs8: b / 127; cs16: little-endian w / 32767; cf32: as stored.
std::vector<TComplex> ReadIqBytes(std::string_view bytes, std::string_view format);

// The tone signal at +-1, averaged down to 22025 frames per second (the IQ rate a whole multiple of it).
// AM: the envelope, with the depth's scaling undone; FM: the frequency around `carrierHz`, over the deviation.
std::vector<float> EnvelopeDetect(const std::vector<TComplex>& iq, double depth, int multiple);
std::vector<float> PhaseDifferenceDetect(const std::vector<TComplex>& iq, double rate, double carrierHz,
                                         double deviationHz, int multiple);

struct TSpectrum {
    double BinHz = 0.0;
    double LowestHz = 0.0;      // the frequency of the first bin
    std::vector<double> Power;  // a steady carrier of magnitude A reads A^2 in its bin
};
TSpectrum PowerSpectrum(const std::vector<TComplex>& iq, double rate, std::size_t size);

// The band that holds all but 0.5 % of the power on each side.
double OccupiedBandwidthHz(const TSpectrum& spectrum, double fraction = 0.99);

// The strongest bin further than `awayHz` from `centreHz`, in dB against `referencePower`.
double StrongestOutsideDb(const TSpectrum& spectrum, double centreHz, double awayHz, double referencePower);

}  // namespace tonkarel::cli::test
