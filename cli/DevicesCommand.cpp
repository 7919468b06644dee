/*
 * Prints the audio outputs, or with --input the inputs, in aligned columns, followed by the SDR
 * transmitters when outputs are asked for. The flag is bound to a shared bool that the callback
 * hands to ListDevices, which gathers the devices before printing a line. Finding nothing at all
 * is an error with status 1, while transmitters alone are enough for success.
 */
#include "cli/DevicesCommand.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "AudioIO/CaptureSource.h"
#include "AudioIO/SoapyWaveOut.h"
#include "AudioIO/WaveOut.h"
#include "cli/CliError.h"

namespace tonkarel::cli {
namespace {

constexpr std::string_view DefaultMark = "  (default)";

// What the listing says about the outputs, or about the inputs.
struct TListingTexts {
    // Thrown as an error message, so it has no line end of its own, unlike NoServer, which is
    // written straight to standard output.
    const char* NoneAtAll;
    const char* NoServer;
};

constexpr TListingTexts OutputTexts{
    "no sound server answers and ALSA finds no sound card, so there is no output to list; "
    "without --device, play still tries ALSA's \"default\" device",
    "No sound server answers: without --device, play opens ALSA's \"default\" device.\n"};

constexpr TListingTexts InputTexts{
    "no sound server answers and ALSA finds no sound card with an input, so there is no input to list; "
    "without DEVICE, decode --capture still tries ALSA's \"default\" device",
    "No sound server answers: without DEVICE, decode --capture listens on ALSA's \"default\" device.\n"};

// The SDRs that can transmit, by the name --device takes; nothing when SoapySDR finds none.
void ListTransmitters(const std::vector<audio::TWaveOutDeviceInfo>& transmitters) {
    // Returns before the heading, so a machine without such an SDR gets no empty section.
    if (transmitters.empty()) return;
    std::cout << "SDR transmitters (SoapySDR):\n";
    for (const auto& transmitter : transmitters)
        std::cout << "   " << transmitter.Name << "  " << transmitter.Description << '\n';
}

// Numbers and names are measured in a first pass and printed in a second, since the column widths
// depend on the longest entry.
void ListDevices(bool inputs) {
    const TListingTexts& texts = inputs ? InputTexts : OutputTexts;
    const std::vector<audio::TWaveOutDeviceInfo> devices =
        inputs ? audio::ListCaptureDevices() : audio::ListWaveOutDevices();
    // Transmitters are kept apart from the devices because they have no number to show and are
    // chosen by name. They cannot be listened to, so the inputs get an empty list.
    const std::vector<audio::TWaveOutDeviceInfo> transmitters =
        inputs ? std::vector<audio::TWaveOutDeviceInfo>{} : audio::SoapyTransmitters();
    // Has to come before the error below, which would otherwise report that there is no output
    // although an SDR could be played to.
    if (devices.empty() && !transmitters.empty()) {
        ListTransmitters(transmitters);
        std::cout.flush();
        return;
    }
    if (devices.empty()) throw TCommandError(texts.NoneAtAll, 1);
    std::size_t numberWidth = 1;
    std::size_t nameWidth = 0;
    for (const auto& device : devices) {
        numberWidth = std::max(numberWidth, std::to_string(device.Id).size());
        nameWidth = std::max(nameWidth, device.Name.size());
    }
    for (const auto& device : devices) {
        const std::string number = std::to_string(device.Id);
        // Numbers are aligned on the right: with the devices 3 and 12 the width is 2, so 3 is
        // printed with one blank before it.
        std::string line = std::string(numberWidth - number.size(), ' ') + number + "  " + device.Name;
        // The name is padded only when a description follows, which leaves no trailing blanks.
        // nameWidth is the longest name in this same list, so the unsigned subtraction cannot go
        // below zero.
        if (!device.Description.empty())
            line += std::string(nameWidth - device.Name.size(), ' ') + "  " + device.Description;
        if (device.IsDefault) line += DefaultMark;
        std::cout << line << '\n';
    }
    // Without a sound server nothing is marked: say what play opens all the same.
    if (std::ranges::none_of(devices, &audio::TWaveOutDeviceInfo::IsDefault)) std::cout << texts.NoServer;
    ListTransmitters(transmitters);
    std::cout.flush();
    // Checked after the flush, when buffered text has really been written, so that a full disk
    // does not end in status 0.
    if (!std::cout) throw TCommandError("cannot write the device list to standard output", 1);
}

// The delimiter "text" is needed because the help contains "(default)" in quotes: its bracket and
// quote would end a plain raw string there.
constexpr const char* DevicesFooter =
    R"text(One output a line: its number, its name and its description. First the sinks
of the sound server (PulseAudio, or PipeWire's pulse server), when one answers,
then the outputs of the sound cards, opened through ALSA. The output that play
opens without --device, the sound server's default sink, is marked
"(default)"; without a sound server it is ALSA's "default" device.

Give play the number, the name or, for a sink, a part of its description that
no other sink shares: --device 2, --device pulse:transmitter, --device
Transmitter, --device plughw:CARD=PCH,DEV=0. Any other ALSA device name works
too, listed or not (alsa:NAME, or the bare name). The SDRs that SoapySDR finds
and that can transmit follow, by the name --device takes (soapy:ARGS).

With --input, the inputs instead, for decode --capture: the sound server's
sources (a sink's monitor, such as pulse:transmitter.monitor, carries what goes
out on that sink), with its default source marked, then the sound cards'
capture devices.

Exit status: 0 when listed; 1 when there is neither a sound server nor a sound
card.

Example:
  tonkarel-cli devices
  tonkarel-cli devices --input)text";

}  // namespace

void AddDevicesCommand(TCommand program) {
    TCommand devices = program.AddSubcommand(
        "devices", "List the sound outputs (server sinks and sound cards) with the numbers --device takes");
    // Starts as false, so the outputs are listed unless --input is given. It is shared because
    // parsing sets it after this function has returned, and the callback reads it later still.
    auto inputs = std::make_shared<bool>(false);
    devices.AddFlag("--input", *inputs, "List the inputs decode --capture listens on instead");
    devices.Footer(DevicesFooter);
    devices.Callback([inputs] { ListDevices(*inputs); });
}

}  // namespace tonkarel::cli
