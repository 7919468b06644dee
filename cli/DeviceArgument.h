#pragma once
// The --device value of the commands that play: a number from `tonkarel-cli devices`, a sound
// server's sink (pulse:NAME, or a unique part of its description such as "Transmitter"), or an
// ALSA device name (alsa:NAME, or any other name: "plughw:1,0", "file:FILE=out.raw,FORMAT=raw").

#include <cstdint>
#include <string>
#include <string_view>

namespace tonkarel::cli {

// Highest device number accepted; the devices a system lists stay far below it.
inline constexpr std::uint32_t HighestDeviceNumber = 9999;

struct TDeviceArgument {
    std::uint32_t DeviceId = 0;
    std::string Description;  // what it is, for messages
};

// The wave-out device the value means. Throws TCommandError (bad input) for an empty value, a
// number above HighestDeviceNumber, or a part of a description that several sinks share.
TDeviceArgument DeviceForArgument(std::string_view text);

// Only the device id of DeviceForArgument.
std::uint32_t DeviceIdForArgument(std::string_view text);

}  // namespace tonkarel::cli
