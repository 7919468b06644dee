#include "cli/DeviceArgument.h"

#include <algorithm>
#include <string>

#include "AudioIO/WaveOut.h"
#include "cli/NumberArgument.h"

namespace tonkarel::cli {

std::uint32_t DeviceIdForArgument(std::string_view text)
{
    constexpr std::string_view rule = "a device number from 'tonkarel-cli devices' or an ALSA device name";
    if (text.empty())
        throw BadOptionValue("--device", text, rule);
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return static_cast<std::uint32_t>(ParseWholeNumber("--device", text, 0, HighestDeviceNumber, rule));
    return audio::RegisterWaveOutDeviceName(text);
}

}  // namespace tonkarel::cli
