#pragma once
// How one sample of a raw stream is stored: the formats raw pipes carry (rtl_fm and sox write signed
// 16-bit, render writes unsigned 8-bit) and those a streamed WAV file holds. Little-endian, as the
// machines and files these come from are.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace tonkarel::soundin {

enum class TSampleFormat { U8, S16, S24, S32, F32 };

// The formats a user names for raw samples, as "u8, s16 or f32".
inline constexpr std::string_view RawFormatNames = "u8, s16 or f32";
// The format a user names (u8, s16, f32), or nothing.
std::optional<TSampleFormat> RawFormatNamed(std::string_view name);

std::size_t BytesPerSample(TSampleFormat format);

// Converts whole frames of interleaved samples to the first channel's samples, full scale at -1 and 1.
// bytes holds frames x channels samples; out receives frames samples.
void FirstChannelSamples(TSampleFormat format, std::size_t channels, std::span<const unsigned char> bytes,
                         std::span<float> out);

}  // namespace tonkarel::soundin
