/*
 * Declares the IQ options and turns their typed text into checked render settings and carrier
 * frequencies. AddIqOptions ties each option to a string in TIqArguments; once parsing is done,
 * CheckedIqChoice converts the strings, settling the rate before the values that are bounded by
 * it. An option not given leaves the default in place, and a value that fails its check throws an
 * error that names the option.
 */
#include "cli/IqArguments.h"

#include <charconv>
#include <cmath>
#include <filesystem>

#include "cli/CliError.h"
#include "cli/NumberArgument.h"
#include "iq/Channels.h"
#include "iq/IqRate.h"

namespace tonkarel::cli {
namespace {

// Only a typed rate goes through IqRateProblem, so the default has to be a whole multiple of the
// base rate by construction.
constexpr std::uint32_t DefaultIqRate = iq::ToneBaseRate * 10;

// A decimal number ("-7500", "0.92", "87.34e6") from lowest to highest.
double Decimal(std::string_view option, const std::string& text, double lowest, double highest, std::string_view rule) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "5k" is refused. from_chars also reads "inf" and "nan",
    // and a NaN would slip through both range comparisons because each of them is false for it.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
        value < lowest || value > highest)
        throw BadOptionValue(option, text, rule);
    return value;
}

// A given --iq-format decides alone: an unknown name throws and does not fall back on the path.
// Otherwise the path's extension is tried, and an unknown or absent one ends in the error that
// asks for the option.
iq::TIqFormat FormatOf(const TIqArguments& arguments, const std::string& path) {
    if (arguments.Format) {
        if (auto format = iq::IqFormatForName(*arguments.Format)) return *format;
        throw BadOptionValue("--iq-format", *arguments.Format, iq::KnownIqFormats());
    }
    const std::string extension = std::filesystem::path(path).extension().string();
    // The extension comes with its dot, ".cs16", which substr(1) drops; on an empty extension that
    // call would throw std::out_of_range.
    if (!extension.empty())
        if (auto format = iq::IqFormatForName(std::string_view(extension).substr(1))) return *format;
    throw TCommandError("--iq needs --iq-format " + iq::KnownIqFormats() +
                        " (or an output file named for its format, such as calls.cs16)");
}

// The carrier's channel in hertz comes from --frequency, from --channel or from the default, and
// giving both options is an error. A frequency may lie anywhere from 1 Hz to 100 GHz, not only on
// the named channels.
double ChannelOf(const TIqArguments& arguments) {
    if (arguments.Frequency && arguments.Channel) throw TCommandError("--frequency and --channel exclude each other");
    if (arguments.Frequency)
        return Decimal("--frequency", *arguments.Frequency, 1.0, 1e11, "a frequency in hertz, such as 87.34e6");
    if (arguments.Channel) {
        if (auto frequency = iq::ChannelFrequencyHz(*arguments.Channel)) return *frequency;
        throw BadOptionValue("--channel", *arguments.Channel,
                             "A (87.340 MHz), B (87.365 MHz), C (87.390 MHz) or D (87.415 MHz)");
    }
    return iq::DefaultChannelHz;
}

}  // namespace

// The pointer itself is const, which would keep it local to this file were it not for the extern
// declaration in the header.
const char* const IqHelp =
    R"(IQ samples for an SDR (--iq am or --iq fm): the tones are made afresh at the IQ
rate, a whole multiple of 22025 (220250, 2202500, ...), each with its frequency,
phase and exact length, and put on a carrier:
  am  I = 1 + m s, Q = 0 (s the tones at +-1, m the --modulation depth), as the
      network sent it
  fm  the carrier --offset from the channel, swung by --deviation; no
      pre-emphasis
Every sample is scaled so that the carrier's peak is full scale. --if moves the
carrier off the centre of the band, away from an SDR's own leakage there.
Formats: cu8 (rtl_sdr), cs8 (hackrf_transfer), cs16 and cf32 (SoapySDR,
GNU Radio; cf32 also rpitx's sendiq -t float), I and Q interleaved.
Channels: A 87.340, B 87.365, C 87.390, D 87.415 MHz.)";

void AddIqOptions(TCommand command, TIqArguments& arguments, TIqOptionSet set) {
    command.AddOption("--iq", arguments.Modulation, "IQ samples for an SDR instead of audio: am or fm")
        .TypeName("am|fm");
    command
        .AddOption("--iq-rate", arguments.Rate,
                   "IQ samples per second, a whole multiple of 22025 (default " + std::to_string(DefaultIqRate) + ")")
        .TypeName("R");
    // In a command without this option the string stays empty, and FormatOf then depends on the
    // extension of the path.
    if (set.Format)
        command.AddOption("--iq-format", arguments.Format, "IQ sample format: " + iq::KnownIqFormats()).TypeName("F");
    // The defaults named in this help and the next ones are plain text, while the values in force
    // are those TIqRenderSettings starts with; a change to one has to be made in the other.
    command.AddOption("--modulation", arguments.Depth, "AM modulation depth, above 0 to 1 (default 0.92)")
        .TypeName("M");
    command.AddOption("--deviation", arguments.Deviation, "FM deviation in hertz (default 5000)").TypeName("HZ");
    command.AddOption("--offset", arguments.Offset, "FM carrier from the channel in hertz (default -7500)")
        .TypeName("HZ");
    command
        .AddOption("--if", arguments.IntermediateHz, "The channel from the centre of the IQ band in hertz (default 0)")
        .TypeName("HZ");
    if (set.Frequency)
        command.AddOption("--frequency", arguments.Frequency, "The channel's frequency in hertz (default channel A)")
            .TypeName("HZ");
    command.AddOption("--channel", arguments.Channel, "The channel, A to D").TypeName("A..D");
}

std::optional<TIqChoice> CheckedIqChoice(const TIqArguments& arguments, std::uint8_t amplitude,
                                         const std::string& formatFromPath) {
    if (!arguments.Modulation) {
        // Each IQ option but --iq itself has a row here. A new option needs one too, or it would
        // be ignored without a word when --iq is absent. When several are given, the first in this
        // order is named.
        const std::pair<bool, const char*> iqOnly[]{
            {arguments.Rate.has_value(), "--iq-rate"},        {arguments.Format.has_value(), "--iq-format"},
            {arguments.Depth.has_value(), "--modulation"},    {arguments.Deviation.has_value(), "--deviation"},
            {arguments.Offset.has_value(), "--offset"},       {arguments.IntermediateHz.has_value(), "--if"},
            {arguments.Frequency.has_value(), "--frequency"}, {arguments.Channel.has_value(), "--channel"},
        };
        for (const auto& [given, name] : iqOnly)
            if (given) throw TCommandError(std::string(name) + " needs --iq am or --iq fm");
        return std::nullopt;
    }
    // Options that are not given keep the members' own initial values, because the code below
    // assigns only what was typed, apart from kind, amplitude, rate and format.
    TIqChoice choice{};
    iq::TIqRenderSettings& settings = choice.Settings;
    const auto kind = iq::ModulationKindForName(*arguments.Modulation);
    if (!kind) throw BadOptionValue("--iq", *arguments.Modulation, "am or fm");
    settings.Modulation.Kind = *kind;
    settings.Amplitude = amplitude;
    settings.Rate = DefaultIqRate;
    if (arguments.Rate) {
        const std::string rule =
            "a whole multiple of 22025 up to " + std::to_string(iq::HighestIqRate) + " (for example 220250 or 2202500)";
        // The range check makes the cast to 32 bits lossless but lets 22026 through; the check
        // after it refuses a rate that is no multiple.
        settings.Rate =
            static_cast<std::uint32_t>(ParseWholeNumber("--iq-rate", *arguments.Rate, 1, iq::HighestIqRate, rule));
        if (iq::IqRateProblem(settings.Rate)) throw BadOptionValue("--iq-rate", *arguments.Rate, rule);
    }
    settings.Format = FormatOf(arguments, formatFromPath);
    // Decimal's bounds are inclusive, so the small lower bound is what keeps out a depth of 0.
    if (arguments.Depth)
        settings.Modulation.Depth =
            Decimal("--modulation", *arguments.Depth, 1e-6, 1.0, "a depth above 0 and at most 1");
    if (arguments.Deviation)
        settings.Modulation.DeviationHz =
            Decimal("--deviation", *arguments.Deviation, 1.0, 100000.0, "a deviation in hertz from 1 to 100000");
    if (arguments.Offset)
        settings.Modulation.OffsetHz =
            Decimal("--offset", *arguments.Offset, -1e6, 1e6, "an offset in hertz from -1000000 to 1000000");
    // The limits depend on the rate settled above: at 220250 they are -110125 and 110125.
    if (arguments.IntermediateHz)
        settings.Modulation.IfHz = Decimal("--if", *arguments.IntermediateHz, -(settings.Rate / 2.0),
                                           settings.Rate / 2.0, "a frequency in hertz within half the IQ rate");
    // Each value has passed its own range by now; this judges them together against the rate, so
    // it has to come after the last of them is set.
    if (auto problem = iq::ModulationProblem(settings.Modulation, settings.Rate))
        throw TCommandError("cannot send this at " + std::to_string(settings.Rate) +
                            " IQ samples per second: " + *problem);
    choice.ChannelHz = ChannelOf(arguments);
    // With the channel at 87340000 and --if 50000 the centre is 87290000, which puts the channel
    // 50 kHz above it.
    choice.CentreHz = choice.ChannelHz - settings.Modulation.IfHz;
    return choice;
}

}  // namespace tonkarel::cli
