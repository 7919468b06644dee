#pragma once
// The sample formats SDR tools exchange IQ in, as the tools name them: rtl_sdr writes cu8,
// hackrf_transfer takes cs8, SoapySDR and GNU Radio take cs16 and cf32 (rpitx's sendiq -t float too).
// Every format interleaves I and Q; full scale is a magnitude of 1 in each component.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tonkarel::iq {

using TIqSample = std::complex<float>;

enum class TIqFormat { Cu8, Cs8, Cs16, Cf32 };

struct TIqFormatInfo {
    TIqFormat Format;
    std::string_view Name;       // as the tools name it: "cu8"
    std::string_view SigmfType;  // SigMF's core:datatype: "cu8", "ci8", "ci16_le", "cf32_le"
    std::size_t BytesPerSample;  // one I and one Q
};

const TIqFormatInfo& InfoFor(TIqFormat format) noexcept;

// The format by its tool name or its SigMF datatype, or nothing.
std::optional<TIqFormat> IqFormatForName(std::string_view name);
std::optional<TIqFormat> IqFormatForSigmfType(std::string_view datatype);

// "cu8, cs8, cs16 or cf32", for messages.
std::string KnownIqFormats();

// Appends the samples in the format. Values beyond full scale are clipped in the integer formats;
// cf32 is written as it is, little-endian as the host.
void EncodeIq(TIqFormat format, std::span<const TIqSample> samples, std::vector<std::uint8_t>& out);

// The whole samples held in the bytes (a trailing partial sample is left alone), appended to out.
// Returns the number of bytes used.
std::size_t DecodeIq(TIqFormat format, std::span<const std::uint8_t> bytes, std::vector<TIqSample>& out);

}  // namespace tonkarel::iq
