#pragma once
// The options of the commands that send live through the sound card (play, scan): the device, the
// level, the idle groups around the calls and the keying options that override the settings file,
// and what they make of the settings file and the engine's options.

#include <optional>
#include <string>

#include "cli/Command.h"
#include "cli/KeyOptions.h"
#include "cli/SdrOptions.h"
#include "onair/OnAir.h"

namespace tonkarel::cli {

// The option values as typed; they are checked by LiveOutput, so each message can name the value.
struct TLiveArguments {
    std::optional<std::string> Device;
    std::string Amplitude = std::to_string(signal::DefaultAmplitude);
    std::string LeadIn = "1";
    std::string Tail = "1";
    TKeyOptionValues KeyValues;
    TSdrArguments Sdr;
};

// --device, --amplitude, --lead-in, --tail (with `tailHelp`) and every keying option.
void AddLiveOptions(TCommand& command, TLiveArguments& arguments, const std::string& tailHelp);

struct TLiveOutput {
    // DeviceId, Amplitude, Ptt, Keying, LeadIn and Tail set; the rest at their defaults.
    onair::TOnAirOptions Options;
    // The device named (option or settings file) as what it is, as onair::ChooseOutput describes it
    // ("Transmitter (pulse:transmitter)", ALSA device "plughw:1,0"); none for the default output.
    std::optional<std::string> Device;
};

// Checks the values and reads the settings file under them, before any device is touched. Throws
// TCommandError (bad input) for a bad value or a bad settings file.
TLiveOutput LiveOutput(const TLiveArguments& arguments);

// The output as the line said before sending names it: the device named, or what the default
// opens now ("the sound server's default output, Transmitter (pulse:transmitter)").
std::string OutputDescription(const TLiveOutput& output);

}  // namespace tonkarel::cli
