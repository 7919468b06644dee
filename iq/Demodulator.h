#pragma once
// IQ samples back to the tone signal, for the receiver: the carrier is found (or given), mixed to the
// centre, the channel filtered out and the rate brought down to 32 to 64 thousand a second; then AM's
// envelope, or FM's frequency from the phase difference of successive samples. The level follows the
// carrier (AM) or the deviation (FM), so the tones come out near full scale whatever the recording's.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "iq/IqFormat.h"
#include "iq/Modulation.h"

namespace tonkarel::iq {

struct TDemodulation {
    TModulationKind Kind = TModulationKind::Am;
    std::optional<double> CarrierOffsetHz;  // from the centre; nothing: found within +-50 kHz
};

class TIqDemodulator {
public:
    static constexpr double LowestIqRate = 32000.0;
    static constexpr double HighestIqRate = 100e6;

    // Why IQ at that rate cannot be demodulated, or nothing.
    static std::optional<std::string> RateProblem(double iqRate);

    // Throws std::invalid_argument with RateProblem's text, or when the given carrier lies outside the band.
    TIqDemodulator(double iqRate, TDemodulation demodulation);

    // The tone signal's rate: the IQ rate divided by a whole number.
    double AudioRate() const noexcept { return iqRate_ / static_cast<double>(decimation_); }

    // Appends the tone signal the samples carry. The first fraction of a second is held while the
    // carrier is looked for.
    void Feed(std::span<const TIqSample> samples, std::vector<float>& audio);
    // The recording has ended: what is still held is demodulated.
    void Finish(std::vector<float>& audio);

    // The carrier's offset from the centre in hertz, once known.
    std::optional<double> CarrierOffsetHz() const noexcept { return carrier_; }

private:
    void Start(double carrierHz);
    void Demodulate(std::span<const TIqSample> samples, std::vector<float>& audio);
    void Detect(std::complex<float> channel, std::vector<float>& audio);

    double iqRate_;
    TDemodulation demodulation_;
    std::size_t decimation_;
    std::vector<float> taps_;
    std::optional<double> carrier_;
    std::vector<TIqSample> held_;  // while the carrier is looked for
    std::size_t searchSamples_;
    // The mixer: a turning phasor, kept at unit length.
    std::complex<double> mixer_{1.0, 0.0};
    std::complex<double> mixerStep_{1.0, 0.0};
    std::size_t sinceRenormalised_ = 0;
    // The channel filter's history of mixed samples, I and Q apart; the next output is due at dueAt_.
    std::vector<float> historyI_, historyQ_;
    std::size_t dueAt_ = 0;
    // The detectors.
    std::complex<float> previous_{0.0F, 0.0F};
    double level_ = 0.0;  // AM: the carrier's envelope; FM: the mean frequency
    bool levelSet_ = false;
};

}  // namespace tonkarel::iq
