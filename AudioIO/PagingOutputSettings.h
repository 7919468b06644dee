#pragma once
// The output component's settings for the paging stream, in the order they are applied: 4,098-byte
// buffers, then 22,025 frames per second, then 8 bits. Writing the buffer size reallocates the
// buffers under the format of that moment (still 16-bit mono), so the order is part of the setting.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

namespace tonkarel::audio {

// Frames per second of everything sent live.
inline constexpr std::int64_t PagingFrameRate = 22025;

inline constexpr std::array<std::pair<std::string_view, std::int64_t>, 3> PagingOutputSettings{{
    {"BufferSize", 4098},
    {"FrameRate", PagingFrameRate},
    {"Quantization", 8},
}};

}  // namespace tonkarel::audio
