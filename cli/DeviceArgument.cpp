/*
 * Settles which output a playing command uses, checking --device before onair::ChooseOutput weighs
 * it against the settings.
 */
#include "cli/DeviceArgument.h"

#include <algorithm>
#include <string_view>

#include "AudioIO/DeviceChoice.h"
#include "cli/CliError.h"
#include "cli/NumberArgument.h"

namespace tonkarel::cli {

onair::TOutputChoice OutputForArguments(const settings::TSettings& loaded, const std::optional<std::string>& device) {
    constexpr std::string_view rule = "a device number or name from 'tonkarel-cli devices', or an ALSA device name";
    const std::string& named = device ? *device : loaded.Value("device");
    // Only an empty --device is refused; an empty setting goes on to ChooseOutput.
    if (device && named.empty()) throw BadOptionValue("--device", named, rule);
    // All digits means a device number, parsed just for its range check: "3" is tested,
    // "plughw:1,0" is not.
    if (!named.empty() && std::all_of(named.begin(), named.end(), [](char c) { return c >= '0' && c <= '9'; }))
        ParseWholeNumber("--device", named, 0, audio::HighestDeviceNumber, rule);
    onair::TOutputChoice output =
        onair::ChooseOutput(loaded, device ? std::optional<std::string_view>(*device) : std::nullopt);
    if (!output.DeviceProblem.empty()) throw TCommandError("--device: " + output.DeviceProblem);
    return output;
}

}  // namespace tonkarel::cli
