/*
 * Declares the options shared by the commands that send live and resolves them into one output
 * with its keying. AddLiveOptions gathers them as typed; after parsing, LiveOutput lays the key
 * options over the settings file, chooses between an SDR and another output, and converts the
 * rest. OutputDescription then words the result.
 */
#include "cli/LiveOptions.h"

#include <string_view>

#include "AudioIO/DeviceChoice.h"
#include "cli/AmplitudeArgument.h"
#include "cli/CliError.h"
#include "cli/DeviceArgument.h"
#include "cli/NumberArgument.h"
#include "settings/Settings.h"

namespace tonkarel::cli {
namespace {

// The range of 0 to 1000 makes the cast to an unsigned size lossless.
std::size_t GroupCount(std::string_view option, const std::string& text) {
    return static_cast<std::size_t>(
        ParseWholeNumber(option, text, 0, 1000, "a whole number of idle groups from 0 to 1000"));
}

}  // namespace

void AddLiveOptions(TCommand& command, TLiveArguments& arguments, const std::string& tailHelp) {
    command
        .AddOption("--device", arguments.Device,
                   "The output: a number or name from 'tonkarel-cli devices', a part of a sink's description, or an "
                   "ALSA device name")
        .TypeName("N|NAME");
    command
        .AddOption("--amplitude", arguments.Amplitude,
                   "Peak level around the zero line: 1, or 10 to 120 in steps of 10, as the window's slider gives")
        .TypeName("A")
        .ShowDefault();
    command
        .AddOption("--lead-in", arguments.LeadIn,
                   "Idle groups before the first call (at least the TX delay's when keyed)")
        .TypeName("N")
        .ShowDefault();
    command.AddOption("--tail", arguments.Tail, tailHelp).TypeName("N").ShowDefault();
    AddKeyOptions(command, arguments.KeyValues);
    AddSdrOptions(command, arguments.Sdr);
}

TLiveOutput LiveOutput(const TLiveArguments& arguments) {
    // The settings come first because both the fallback device and the choice of output are read
    // from them; a bad file or key value throws before any output is looked for.
    const settings::TSettings loaded = SettingsInForce(arguments.KeyValues);
    TLiveOutput output;
    onair::TOnAirOptions& options = output.Options;
    options.Amplitude = AmplitudeForArgument(arguments.Amplitude);
    // --device wins over the settings file's device, and either of them may name an SDR.
    const std::optional<std::string> named =
        arguments.Device ? arguments.Device : std::optional<std::string>(loaded.Value("device"));
    const std::optional<std::string> sdr = SdrDevice(named, arguments.Sdr);
    // Without an SDR the argument itself is passed on, not the merged name, so an absent --device
    // stays absent and the choice falls to the loaded settings.
    const onair::TOutputChoice chosen = OutputForArguments(loaded, sdr ? sdr : arguments.Device);
    options.DeviceId = chosen.DeviceId;
    output.Device = chosen.Device;
    options.Ptt = chosen.Ptt;
    options.Keying = chosen.Keying;
    options.LeadIn = GroupCount("--lead-in", arguments.LeadIn);
    options.Tail = GroupCount("--tail", arguments.Tail);
    return output;
}

std::string OutputDescription(const TLiveOutput& output) {
    // With no device named, the devices are listed at the time of the call to describe the default
    // one.
    return output.Device ? *output.Device : audio::DefaultWaveOutDescription(audio::ListWaveOutDevices());
}

}  // namespace tonkarel::cli
