#pragma once
// The network's four channels, A to D, 25 kHz apart; a pager listens on one of them.

#include <array>
#include <optional>
#include <string_view>

namespace tonkarel::iq {

struct TChannel {
    char Name;
    double FrequencyHz;
};

inline constexpr std::array<TChannel, 4> Channels{{
    {'A', 87.340e6},
    {'B', 87.365e6},
    {'C', 87.390e6},
    {'D', 87.415e6},
}};

inline constexpr double DefaultChannelHz = Channels[0].FrequencyHz;

// The channel's frequency by its name (A to D, either case), or nothing.
inline std::optional<double> ChannelFrequencyHz(std::string_view name) {
    if (name.size() != 1) return std::nullopt;
    for (const TChannel& channel : Channels)
        if (name[0] == channel.Name || name[0] == channel.Name - 'A' + 'a') return channel.FrequencyHz;
    return std::nullopt;
}

}  // namespace tonkarel::iq
