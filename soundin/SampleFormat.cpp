/*
 * Converts stored samples of five formats to floats, taking the first channel of each frame.
 * FirstChannelSamples picks the format once per block, and Convert then steps from frame to frame
 * with a SampleAt made for that format. Multi-byte samples are put together from little-endian
 * bytes, so the result does not depend on the machine's byte order or on alignment.
 */
#include "soundin/SampleFormat.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tonkarel::soundin {
namespace {

// S24 and S32 have no name here, so RawFormatNamed returns nothing for "s24" or "s32".
constexpr std::array<std::pair<std::string_view, TSampleFormat>, 3> Named{{
    {"u8", TSampleFormat::U8},
    {"s16", TSampleFormat::S16},
    {"f32", TSampleFormat::F32},
}};

// One sample at p, full scale at -1 and 1.
template <TSampleFormat Format>
float SampleAt(const unsigned char* p) {
    if constexpr (Format == TSampleFormat::U8) {
        // 128 is silence: 0 gives -1, 128 gives 0 and 255 gives 0.9921875, just short of 1.
        return (static_cast<float>(p[0]) - 128.0F) / 128.0F;
    } else if constexpr (Format == TSampleFormat::S16) {
        // The step through int16_t brings in the sign: bytes 00 80 make 0x8000, which is -32768
        // and gives -1.
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
        return static_cast<float>(value) / 32768.0F;
    } else if constexpr (Format == TSampleFormat::S24) {
        // The three bytes go into the upper part of 32 bits, so the sign lands in the top bit and
        // the 32-bit scale fits: 00 00 40 becomes 0x40000000 and gives 0.5.
        const auto raw = static_cast<std::uint32_t>(p[0] << 8 | p[1] << 16 | static_cast<std::uint32_t>(p[2]) << 24);
        return static_cast<float>(static_cast<std::int32_t>(raw)) / 2147483648.0F;
    } else if constexpr (Format == TSampleFormat::S32) {
        const auto raw =
            static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
        return static_cast<float>(static_cast<std::int32_t>(raw)) / 2147483648.0F;
    } else {
        const std::uint32_t raw =
            static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
        float value;
        // Copies the bits as they are, so 00 00 80 3F gives 1. Values beyond full scale,
        // infinities and NaN pass through unchanged.
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
}

template <TSampleFormat Format>
void Convert(std::size_t stride, std::span<const unsigned char> bytes, std::span<float> out) {
    const unsigned char* p = bytes.data();
    // The length of out sets how many frames are read; bytes is not checked, so the caller must
    // supply that many whole frames.
    for (float& sample : out) {
        sample = SampleAt<Format>(p);
        p += stride;
    }
}

}  // namespace

std::optional<TSampleFormat> RawFormatNamed(std::string_view name) {
    for (const auto& [text, format] : Named)
        if (text == name) return format;
    return std::nullopt;
}

std::size_t BytesPerSample(TSampleFormat format) {
    switch (format) {
        case TSampleFormat::U8:
            return 1;
        case TSampleFormat::S16:
            return 2;
        case TSampleFormat::S24:
            return 3;
        case TSampleFormat::S32:
        case TSampleFormat::F32:
            return 4;
    }
    // Reached only by a value outside the enumeration.
    return 1;
}

void FirstChannelSamples(TSampleFormat format, std::size_t channels, std::span<const unsigned char> bytes,
                         std::span<float> out) {
    // The stride covers a whole frame, which skips the other channels: 16-bit stereo steps by 4
    // bytes and reads the first 2.
    const std::size_t stride = BytesPerSample(format) * channels;
    switch (format) {
        case TSampleFormat::U8:
            Convert<TSampleFormat::U8>(stride, bytes, out);
            break;
        case TSampleFormat::S16:
            Convert<TSampleFormat::S16>(stride, bytes, out);
            break;
        case TSampleFormat::S24:
            Convert<TSampleFormat::S24>(stride, bytes, out);
            break;
        case TSampleFormat::S32:
            Convert<TSampleFormat::S32>(stride, bytes, out);
            break;
        case TSampleFormat::F32:
            Convert<TSampleFormat::F32>(stride, bytes, out);
            break;
    }
}

}  // namespace tonkarel::soundin
