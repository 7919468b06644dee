#include "cli/DevicesCommand.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "AudioIO/WaveOut.h"
#include "cli/CliError.h"

namespace tonkarel::cli {
namespace {

constexpr std::string_view DefaultMark = "  (default)";

void ListDevices()
{
    const std::vector<audio::TWaveOutDeviceInfo> devices = audio::ListWaveOutDevices();
    if (devices.empty())
        throw TCommandError("the sound system lists no output devices", 1);
    std::size_t numberWidth = 1;
    std::size_t nameWidth = 0;
    for (const auto& device : devices) {
        numberWidth = std::max(numberWidth, std::to_string(device.Id).size());
        nameWidth = std::max(nameWidth, device.Name.size());
    }
    for (const auto& device : devices) {
        const std::string number = std::to_string(device.Id);
        std::string line = std::string(numberWidth - number.size(), ' ') + number + "  " + device.Name;
        if (!device.Description.empty())
            line += std::string(nameWidth - device.Name.size(), ' ') + "  " + device.Description;
        if (device.IsDefault)
            line += DefaultMark;
        std::cout << line << '\n';
    }
    // Some set-ups define "default" without listing it; say what play opens all the same.
    if (std::ranges::none_of(devices, &audio::TWaveOutDeviceInfo::IsDefault))
        std::cout << "Without --device, play opens ALSA's \"default\" device, which is not listed here.\n";
    std::cout.flush();
    if (!std::cout)
        throw TCommandError("cannot write the device list to standard output", 1);
}

constexpr const char* DevicesFooter = R"text(One device a line: its number, the sound system's name for it and its
description. The device that play opens without --device is marked
"(default)". Give play either the number or the name: --device 2, or
--device plughw:CARD=PCH,DEV=0. Any other ALSA device name works too, listed
or not.

Exit status: 0 when listed; 1 when the sound system lists no output device.

Example:
  tonkarel-cli devices)text";

}  // namespace

void AddDevicesCommand(CLI::App& app)
{
    CLI::App* devices = app.add_subcommand("devices", "List the sound output devices with the numbers --device takes");
    devices->footer(DevicesFooter);
    devices->callback([] { ListDevices(); });
}

}  // namespace tonkarel::cli
