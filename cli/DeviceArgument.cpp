#include "cli/DeviceArgument.h"

#include <algorithm>
#include <string>

#include "AudioIO/DeviceChoice.h"
#include "cli/CliError.h"
#include "cli/NumberArgument.h"

namespace tonkarel::cli {

TDeviceArgument DeviceForArgument(std::string_view text) {
    constexpr std::string_view rule = "a device number or name from 'tonkarel-cli devices', or an ALSA device name";
    if (text.empty()) throw BadOptionValue("--device", text, rule);
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        ParseWholeNumber("--device", text, 0, HighestDeviceNumber, rule);
    const audio::TDeviceChoice choice = audio::ChooseWaveOutDevice(text);
    if (!choice.Problem.empty()) throw TCommandError("--device: " + choice.Problem);
    return {choice.DeviceId, choice.Description};
}

std::uint32_t DeviceIdForArgument(std::string_view text) { return DeviceForArgument(text).DeviceId; }

}  // namespace tonkarel::cli
