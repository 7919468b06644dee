#pragma once
// IQ samples from an SDR's recording or its pipe (rtl_sdr ... -), demodulated to the tone signal for
// the receiver. A SigMF recording (NAME.sigmf-meta beside NAME.sigmf-data, or FILE.sigmf-meta beside
// FILE) is read with the format and rate its metadata gives.

#include <optional>
#include <string>
#include <vector>

#include "iq/Demodulator.h"
#include "iq/IqFormat.h"
#include "soundin/InputOpening.h"
#include "soundin/SampleInput.h"

namespace tonkarel::soundin {

class TIqInput final : public TSampleInput {
public:
    // name is how failures name the input; an owned descriptor is closed with the input.
    TIqInput(std::string name, int descriptor, bool owned, iq::TIqFormat format, double iqRate,
             iq::TDemodulation demodulation);
    ~TIqInput() override;
    TIqInput(const TIqInput&) = delete;
    TIqInput& operator=(const TIqInput&) = delete;

    // The rate of the tone signal handed on, not the IQ rate.
    double Rate() const override { return demodulator_.AudioRate(); }
    TInputBlock Read() override;

    std::optional<double> CarrierOffsetHz() const { return demodulator_.CarrierOffsetHz(); }

private:
    std::string name_;
    int descriptor_;
    bool owned_;
    iq::TIqFormat format_;
    iq::TIqDemodulator demodulator_;
    std::vector<unsigned char> bytes_;
    std::size_t held_ = 0;
    std::vector<iq::TIqSample> iq_;
    std::vector<float> audio_;
    bool ended_ = false;
    bool finished_ = false;
};

struct TIqInputRequest {
    std::string Path;                     // empty or "-": standard input
    std::optional<iq::TIqFormat> Format;  // from the command line; a SigMF recording gives its own
    std::optional<double> Rate;
    iq::TDemodulation Demodulation;
};

// The input, or the problem: no format or rate known, ones given that differ from the metadata's, a
// file that cannot be opened, metadata that cannot be read, a rate the demodulator cannot take.
TInputOpening OpenIqInput(const TIqInputRequest& request);

}  // namespace tonkarel::soundin
