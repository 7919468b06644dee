#pragma once
// The options of the live commands for an SDR (--device soapy:ARGS): the channel or frequency, the
// transmit gain, and how the tones go on the carrier (the IQ options of render, without the format:
// SoapySDR takes the samples as they come).

#include <optional>
#include <string>
#include <string_view>

#include "cli/Command.h"
#include "cli/IqArguments.h"

namespace tonkarel::cli {

struct TSdrArguments {
    TIqArguments Iq;
    std::optional<std::string> TxGain;
};

// `frequency`: whether --frequency is the carrier's (tone's own --frequency is the tone's).
void AddSdrOptions(TCommand command, TSdrArguments& arguments, bool frequency = true);

// Whether any of the options was given.
bool SdrOptionsGiven(const TSdrArguments& arguments);

// The SDR's name with the settings of the options added, when `device` is an SDR ("soapy:ARGS");
// nothing for any other device (or none). Throws as WithSdrSettings does.
std::optional<std::string> SdrDevice(const std::optional<std::string>& device, const TSdrArguments& arguments);

// The device to open: an SDR's name with the settings of the options added to it; any other device
// as given. Throws TCommandError when an SDR option is given for a device that is not an SDR, or a
// value is bad.
std::string WithSdrSettings(const std::string& device, const TSdrArguments& arguments);

}  // namespace tonkarel::cli
