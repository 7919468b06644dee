#pragma once
// The --device value of `tonkarel-cli play`: a number from `tonkarel-cli devices`, or any ALSA
// device name ("plughw:1,0", "default", "file:FILE=out.raw,FORMAT=raw").

#include <cstdint>
#include <string_view>

namespace tonkarel::cli {

// Highest device number accepted; the devices a system lists stay far below it.
inline constexpr std::uint32_t HighestDeviceNumber = 9999;

// The wave-out device id: a value of digits only is a device number, anything else a name.
// Throws TCommandError (bad input) for an empty value or a number above HighestDeviceNumber.
std::uint32_t DeviceIdForArgument(std::string_view text);

}  // namespace tonkarel::cli
