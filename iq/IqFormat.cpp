/*
 * Converts between complex float samples, full scale at 1, and the byte layouts of the IQ formats.
 * One table ties each format to its names and its size; the lookups search it, and EncodeIq and
 * DecodeIq take the size from it before a switch picks the conversion. Both append to the caller's
 * vector and leave what it already holds.
 */
#include "iq/IqFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace tonkarel::iq {
namespace {

constexpr std::array<TIqFormatInfo, 4> Formats{{
    {TIqFormat::Cu8, "cu8", "cu8", 2},
    {TIqFormat::Cs8, "cs8", "ci8", 2},
    {TIqFormat::Cs16, "cs16", "ci16_le", 4},
    {TIqFormat::Cf32, "cf32", "cf32_le", 8},
}};

// rtl_sdr's bytes stand for (b - 127.5) / 127.5, so full scale reaches both ends of the byte.
constexpr float Cu8Centre = 127.5F;

// Clipped symmetrically at full scale: the most negative value of the type is never written.
template <typename T>
T Clipped(float value) {
    // For int8_t full is 127: 1.0 gives 127, and -1.5 is held at -127. The clamp must come before
    // the cast, since converting a float outside the type's range is undefined.
    constexpr auto full = static_cast<float>(std::numeric_limits<T>::max());
    return static_cast<T>(std::clamp(std::nearbyint(value * full), -full, full));
}

// Zero lies half-way between two bytes; it goes to the upper one.
std::uint8_t Cu8Of(float value) {
    // 0.0 gives floor(128.0) = 128, 1.0 gives floor(255.5) = 255 and -1.0 gives floor(0.5) = 0.
    return static_cast<std::uint8_t>(std::clamp(std::floor(value * Cu8Centre + Cu8Centre + 0.5F), 0.0F, 255.0F));
}

}  // namespace

const TIqFormatInfo& InfoFor(TIqFormat format) noexcept {
    return *std::ranges::find(Formats, format, &TIqFormatInfo::Format);
}

std::optional<TIqFormat> IqFormatForName(std::string_view name) {
    const auto found = std::ranges::find(Formats, name, &TIqFormatInfo::Name);
    if (found == Formats.end()) return std::nullopt;
    return found->Format;
}

std::optional<TIqFormat> IqFormatForSigmfType(std::string_view datatype) {
    const auto found = std::ranges::find(Formats, datatype, &TIqFormatInfo::SigmfType);
    if (found == Formats.end()) return std::nullopt;
    return found->Format;
}

std::string KnownIqFormats() {
    std::string text;
    for (std::size_t i = 0; i < Formats.size(); ++i) {
        // The last name is joined by "or": the table reads "cu8, cs8, cs16 or cf32".
        if (i > 0) text += i + 1 == Formats.size() ? " or " : ", ";
        text += Formats[i].Name;
    }
    return text;
}

void EncodeIq(TIqFormat format, std::span<const TIqSample> samples, std::vector<std::uint8_t>& out) {
    const std::size_t start = out.size();
    out.resize(start + samples.size() * InfoFor(format).BytesPerSample);
    // Taken only after the resize, which may move the buffer.
    std::uint8_t* bytes = out.data() + start;
    switch (format) {
        case TIqFormat::Cu8:
            for (const TIqSample& sample : samples) {
                *bytes++ = Cu8Of(sample.real());
                *bytes++ = Cu8Of(sample.imag());
            }
            break;
        case TIqFormat::Cs8:
            for (const TIqSample& sample : samples) {
                *bytes++ = static_cast<std::uint8_t>(Clipped<std::int8_t>(sample.real()));
                *bytes++ = static_cast<std::uint8_t>(Clipped<std::int8_t>(sample.imag()));
            }
            break;
        case TIqFormat::Cs16:
            for (const TIqSample& sample : samples) {
                const std::array<std::int16_t, 2> pair{Clipped<std::int16_t>(sample.real()),
                                                       Clipped<std::int16_t>(sample.imag())};
                for (std::int16_t value : pair) {
                    // Low byte first whatever the host's order: -2 is 0xFFFE and goes out as FE
                    // FF.
                    const auto word = static_cast<std::uint16_t>(value);
                    *bytes++ = static_cast<std::uint8_t>(word & 0xFF);
                    *bytes++ = static_cast<std::uint8_t>(word >> 8);
                }
            }
            break;
        case TIqFormat::Cf32:
            // Neither scaled nor clipped, so values beyond full scale survive in this format.
            std::memcpy(bytes, samples.data(), samples.size() * sizeof(TIqSample));
            break;
    }
}

std::size_t DecodeIq(TIqFormat format, std::span<const std::uint8_t> bytes, std::vector<TIqSample>& out) {
    const std::size_t size = InfoFor(format).BytesPerSample;
    // An incomplete sample at the end is left out: 10 bytes of cs16 give 2 samples and a return of
    // 8, which tells the caller that 2 bytes remain.
    const std::size_t count = bytes.size() / size;
    const std::size_t start = out.size();
    out.resize(start + count);
    TIqSample* samples = out.data() + start;
    const std::uint8_t* in = bytes.data();
    switch (format) {
        case TIqFormat::Cu8:
            for (std::size_t i = 0; i < count; ++i, in += 2)
                samples[i] = {(in[0] - Cu8Centre) / Cu8Centre, (in[1] - Cu8Centre) / Cu8Centre};
            break;
        case TIqFormat::Cs8:
            // Divided by 127 to match EncodeIq; a byte of -128, which EncodeIq does not write,
            // comes out at about -1.008.
            for (std::size_t i = 0; i < count; ++i, in += 2)
                samples[i] = {static_cast<std::int8_t>(in[0]) / 127.0F, static_cast<std::int8_t>(in[1]) / 127.0F};
            break;
        case TIqFormat::Cs16:
            for (std::size_t i = 0; i < count; ++i, in += 4) {
                // The bytes are joined without a sign, and the outer cast restores it: FE FF
                // becomes 0xFFFE and then -2.
                const auto re = static_cast<std::int16_t>(static_cast<std::uint16_t>(in[0] | (in[1] << 8)));
                const auto im = static_cast<std::int16_t>(static_cast<std::uint16_t>(in[2] | (in[3] << 8)));
                samples[i] = {re / 32767.0F, im / 32767.0F};
            }
            break;
        case TIqFormat::Cf32:
            std::memcpy(samples, in, count * sizeof(TIqSample));
            break;
    }
    return count * size;
}

}  // namespace tonkarel::iq
