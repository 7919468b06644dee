/*
 * Packs the SDR options into the device name, so that the code opening a device needs just one
 * string. AddSdrOptions fills the arguments, WithSdrSettings checks them and builds the name, and
 * SdrDevice wraps that for callers who want a result only for an SDR. A device of another kind
 * passes through unchanged, provided no SDR option was given with it.
 */
#include "cli/SdrOptions.h"

#include <charconv>
#include <cmath>

#include "AudioIO/SoapyTransmitSettings.h"
#include "cli/CliError.h"
#include "cli/NumberArgument.h"

namespace tonkarel::cli {
namespace {

// Well below half of 2202500 for AM and FM alike, and a rate every common SDR takes.
constexpr std::uint32_t DefaultSdrIqRate = 2202500;

}  // namespace

// Goes by presence alone, so an option given with its default value counts too. The sample format
// is not asked about because AddSdrOptions does not offer it.
bool SdrOptionsGiven(const TSdrArguments& arguments) {
    const TIqArguments& iq = arguments.Iq;
    return arguments.TxGain || iq.Modulation || iq.Rate || iq.Depth || iq.Deviation || iq.Offset || iq.IntermediateHz ||
           iq.Frequency || iq.Channel;
}

void AddSdrOptions(TCommand command, TSdrArguments& arguments, bool frequency) {
    AddIqOptions(command, arguments.Iq, {.Format = false, .Frequency = frequency});
    command.AddOption("--tx-gain", arguments.TxGain, "An SDR's transmit gain in dB (default: its lowest)")
        .TypeName("DB");
}

std::string WithSdrSettings(const std::string& device, const TSdrArguments& arguments) {
    if (!device.starts_with(audio::SoapyNamePrefix)) {
        if (SdrOptionsGiven(arguments))
            throw TCommandError("--tx-gain, --channel and the IQ options are for an SDR: --device soapy:ARGS");
        return device;
    }
    if (device.find('|') != std::string::npos)
        throw TCommandError(
            "an SDR's settings are given as options (--channel, --tx-gain, --iq ...), not in "
            "--device");
    // Defaults go into a copy, so the caller's arguments still show only what was typed.
    TIqArguments iq = arguments.Iq;
    if (!iq.Modulation) iq.Modulation = "am";
    if (!iq.Rate) iq.Rate = std::to_string(DefaultSdrIqRate);
    iq.Format = "cf32";
    const std::optional<TIqChoice> choice = CheckedIqChoice(iq, 100, "");
    audio::TSoapyTransmitSettings settings;
    settings.DeviceArgs = device.substr(audio::SoapyNamePrefix.size());
    settings.ChannelHz = choice->ChannelHz;
    settings.IqRate = choice->Settings.Rate;
    settings.Modulation = choice->Settings.Modulation;
    if (arguments.TxGain) {
        double gain = 0.0;
        const std::string& text = *arguments.TxGain;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), gain);
        // The whole text must be a number: "10.5dB" stops at the d and is refused. The range test
        // is written as a negation so that "nan", which fails every comparison, is refused as
        // well.
        if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !(gain >= -100 && gain <= 100))
            throw BadOptionValue("--tx-gain", text, "a gain in dB, such as 0 or 10.5");
        settings.GainDb = gain;
    }
    return audio::SoapyDeviceName(settings);
}

}  // namespace tonkarel::cli

namespace tonkarel::cli {

std::optional<std::string> SdrDevice(const std::optional<std::string>& device, const TSdrArguments& arguments) {
    // A missing device is treated as an empty name, so SDR options without any device throw here.
    const std::string named = WithSdrSettings(device.value_or(""), arguments);
    if (!named.starts_with(audio::SoapyNamePrefix)) return std::nullopt;
    return named;
}

}  // namespace tonkarel::cli
