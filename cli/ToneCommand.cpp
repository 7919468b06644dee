/*
 * Turns the options of the tone command into one run of a sine generator on the output device.
 * Parsing only stores the typed values; the callback then checks them, merges them with the
 * settings in force, and builds the sample source and the output options from the result. Bad
 * values end in an exception before the output is built, so nothing is sent for them. Lengths stay
 * in milliseconds until the source is made, where they become sample counts at the output rate.
 */
#include "cli/ToneCommand.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "AudioIO/PagingOutputSettings.h"
#include "cli/AmplitudeArgument.h"
#include "cli/CliError.h"
#include "cli/DeviceArgument.h"
#include "cli/KeyOptions.h"
#include "cli/LiveRun.h"
#include "cli/Notice.h"
#include "cli/NumberArgument.h"
#include "cli/SdrOptions.h"
#include "cli/ToneSampleSource.h"
#include "settings/ValueChecks.h"
#include "signal/SteadyTone.h"
#include "signal/ToneGroups.h"

namespace tonkarel::cli {
namespace {

// The output's rate: the tone is made for it.
constexpr std::uint32_t OutputRate = audio::PagingFrameRate;

// The longest --duration: a day.
constexpr std::uint64_t LongestDurationSeconds = 86400;

// The keying options of play that mean something for one steady tone: it keys for its whole run,
// so neither the key mode nor the hold applies.
constexpr std::array<std::string_view, 4> ToneKeyOptions{"ptt", "txdelay", "txtail", "timeout"};
constexpr std::array<TKeyOptionHelp, 1> ToneKeyHelp{{
    {"txdelay", "Keyed this long on the zero line before the tone starts, in milliseconds"},
}};

// The option values as typed; they are checked once parsing is done, so each message can name the value.
struct TToneArguments {
    // Optional fields tell an option that was not given from one given as empty text; an empty
    // value still reaches the checks and is refused by name there. Amplitude needs no such
    // distinction, because its default is a valid value in text form.
    std::optional<std::string> Digit;
    bool RepeatTone = false;
    bool IdleTone = false;
    std::optional<std::string> Frequency;
    bool Alternate = false;
    std::string Amplitude = std::to_string(signal::DefaultAmplitude);
    std::optional<std::string> Duration;
    std::optional<std::string> Device;
    TKeyOptionValues KeyValues;
    TSdrArguments Sdr;
};

// What is sent: one frequency, or the ten digit tones in turn; and how to say so.
struct TToneRequest {
    // One entry gives a steady tone. With ten, the generator is also given the time per tone,
    // DigitToneMs, and works through them in turn.
    std::vector<double> Frequencies;
    std::string Text;  // "the idle tone (1153 Hz)"
};

std::string Hertz(double frequency) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), frequency).ptr;
    return std::string(text.data(), end) + " Hz";
}

// The index is not checked here: callers pass a digit already limited to 0 to 9, or one of the
// named table positions.
TToneRequest TableTone(std::size_t index, std::string name) {
    const double frequency = signal::EurosignalToneTable[index];
    return {{frequency}, name + " (" + Hertz(frequency) + ")"};
}

// A frequency in hertz as decimal digits with an optional fraction ("1234.5"), below half the rate.
double FrequencyForArgument(std::string_view text) {
    // Built from OutputRate, so the limit in the message follows the rate if that changes.
    const std::string rule = "a frequency in hertz above 0 and below " + Hertz(OutputRate / 2.0) + " (half of " +
                             std::to_string(OutputRate) + " frames per second), such as 1234.5";
    // from_chars alone would also take "1e3", "inf" or "-5", so the characters are checked first.
    // "1234.5" passes; ".5", "5." and "1.2.3" do not.
    const bool decimal = !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos &&
                         std::ranges::count(text, '.') <= 1 && text.front() != '.' && text.back() != '.';
    double frequency = 0.0;
    // The order matters: from_chars fills `frequency` in the second test, and the third reads it.
    // A number too large for a double leaves it at 0.0, which is outside the rule as well.
    if (!decimal ||
        std::from_chars(text.data(), text.data() + text.size(), frequency).ptr != text.data() + text.size() ||
        signal::SteadyToneFrequencyProblem(frequency, OutputRate))
        throw BadOptionValue("--frequency", text, rule);
    return frequency;
}

// Exactly one of the tone options, or the idle tone when none is given.
TToneRequest ToneRequest(const TToneArguments& arguments) {
    // The order here is the order in which clashing options are named in the message.
    const std::array<std::pair<bool, std::string_view>, 5> given{{
        {arguments.Digit.has_value(), "--digit"},
        {arguments.RepeatTone, "--repeat-tone"},
        {arguments.IdleTone, "--idle-tone"},
        {arguments.Frequency.has_value(), "--frequency"},
        {arguments.Alternate, "--alternate"},
    }};
    std::string named;
    for (const auto& [isGiven, option] : given)
        if (isGiven) named += (named.empty() ? "" : " and ") + std::string(option);
    // The joining word appears only once a second option has been added. `--digit 5 --idle-tone`
    // gives "--digit and --idle-tone" and is refused; a single option contains no " and ".
    if (named.find(" and ") != std::string::npos)
        throw TCommandError("one tone at a time: " + named + " cannot go together");

    if (arguments.Digit) {
        // The digit is used directly as the table index, so the first ten entries of the tone
        // table must stay the digits 0 to 9 in order. The loop for --alternate depends on the same
        // layout.
        const auto digit =
            static_cast<std::size_t>(ParseWholeNumber("--digit", *arguments.Digit, 0, 9, "a digit from 0 to 9"));
        return TableTone(digit, "the tone of digit " + std::to_string(digit));
    }
    if (arguments.RepeatTone) return TableTone(signal::RepeatToneIndex, "the repeat tone");
    if (arguments.Frequency) {
        const double frequency = FrequencyForArgument(*arguments.Frequency);
        return {{frequency}, Hertz(frequency)};
    }
    if (arguments.Alternate) {
        TToneRequest request{{},
                             "the ten digit tones in turn, " + std::to_string(signal::DigitToneMs) + " ms each (" +
                                 Hertz(signal::EurosignalToneTable[0]) + " to " +
                                 Hertz(signal::EurosignalToneTable[9]) + ")"};
        for (std::size_t digit = 0; digit < 10; ++digit)
            request.Frequencies.push_back(signal::EurosignalToneTable[digit]);
        return request;
    }
    // Reached with --idle-tone and with no choice at all, which is why that flag has no branch of
    // its own.
    return TableTone(signal::IdleToneIndex, "the idle tone");
}

std::uint64_t Samples(std::uint64_t milliseconds) { return (milliseconds * OutputRate + 500) / 1000; }

// The tone's length in milliseconds, if one is given.
std::optional<std::uint64_t> DurationMs(const std::optional<std::string>& text) {
    // No value means a tone without an end, which is different from zero: "0" is refused below.
    // "2.5" gives 2500, "86400" is still accepted and "86400.001" is one millisecond too long.
    if (!text) return std::nullopt;
    const auto milliseconds = settings::SecondsAsMilliseconds(*text);
    if (!milliseconds || *milliseconds == 0 || *milliseconds > LongestDurationSeconds * 1000)
        throw BadOptionValue("--duration", *text,
                             "seconds above 0 with at most three decimals, such as 10 or 2.5, up to " +
                                 std::to_string(LongestDurationSeconds));
    return milliseconds;
}

// Checks the request, settles the output and its keying, and then plays until the tone ends or is
// stopped. A new check belongs above the notice, so that a refused command does not first announce
// that it is sending.
void Tone(const TToneArguments& arguments) {
    // Everything is checked before the device is touched.
    const TToneRequest request = ToneRequest(arguments);
    // The same amplitude goes to both the output options and the generator, so the two must be
    // changed together.
    const std::uint8_t amplitude = AmplitudeForArgument(arguments.Amplitude);
    const std::optional<std::uint64_t> durationMs = DurationMs(arguments.Duration);
    const settings::TSettings loaded = SettingsInForce(arguments.KeyValues);

    onair::TOnAirOptions settings;
    settings.Amplitude = amplitude;
    // This value only serves the notice: the option first, then a non-empty setting, otherwise
    // "the default output". The device really opened comes from OutputForArguments.
    std::optional<std::string> device = arguments.Device;
    if (!device && !loaded.Value("device").empty()) device = loaded.Value("device");
    const std::optional<std::string> sdr = SdrDevice(
        arguments.Device ? arguments.Device : std::optional<std::string>(loaded.Value("device")), arguments.Sdr);
    // A device returned by SdrDevice takes precedence over the typed one. With neither, the choice
    // is made from the loaded settings alone.
    const onair::TOutputChoice output = OutputForArguments(loaded, sdr ? sdr : arguments.Device);
    settings.DeviceId = output.DeviceId;
    settings.Ptt = output.Ptt;
    // Copied as a whole before the mode is set, because the copy would otherwise overwrite Run
    // with the mode from the settings.
    settings.Keying = output.Keying;
    // Keyed from before the first sample until the tail after the last.
    settings.Keying.Mode = keying::TKeyMode::Run;
    const auto& timing = settings.Keying;
    // Only a key that keys something has a timeout (vox and none are never stopped by it).
    const bool keysTransmitter = !std::holds_alternative<keying::TNoKeyLine>(settings.Ptt);
    // With a delay of 300 ms, a tail of 100 ms and a timeout of 180 s, a tone of 179.6 s makes
    // exactly 180000 ms and is allowed; 179.601 s is refused. A timeout of 0 means no limit. A
    // tone without a duration cannot be checked beforehand and skips this.
    if (durationMs && keysTransmitter && timing.Timeout.count() > 0 &&
        static_cast<std::uint64_t>((timing.TxDelay + timing.TxTail).count()) + *durationMs >
            static_cast<std::uint64_t>(std::chrono::milliseconds(timing.Timeout).count()))
        throw TCommandError("a tone of " + *arguments.Duration +
                            " s with the TX delay and tail keeps the transmitter keyed "
                            "beyond its timeout of " +
                            std::to_string(timing.Timeout.count()) +
                            " s: shorten --duration or raise --timeout (0 = no limit)");

    // The TX delay becomes a number of samples ahead of the tone, and a missing duration stays
    // empty, so the source has no planned end.
    TToneSampleSource source(signal::TSteadyTone(request.Frequencies, signal::DigitToneMs, amplitude, OutputRate),
                             Samples(static_cast<std::uint64_t>(timing.TxDelay.count())),
                             durationMs ? std::optional<std::uint64_t>(Samples(*durationMs)) : std::nullopt);

    // Said before the device opens, so that a failure to open follows the line naming it.
    if (::isatty(STDERR_FILENO) == 1)
        PrintNotice("sending " + request.Text + " at amplitude " + std::to_string(amplitude) + ", " +
                    std::to_string(OutputRate) + " frames per second, to " +
                    (device ? *device : std::string("the default output")) +
                    (durationMs ? " for " + *arguments.Duration + " s" : std::string(", until Ctrl-C")));
    // The source and the listener are declared before `onAir`, which is given both, so they are
    // destroyed after it.
    TLiveListener listener;
    onair::TOnAir onAir(settings, source, listener);
    RunLive(onAir);
}

// Printed as laid out here, line breaks included. The frequencies, limits and defaults are typed
// in by hand, so a change to the tone table, the rate, DigitToneMs or LongestDurationSeconds has
// to be repeated in this text.
const std::string ToneFooter = R"(Sends one steady sine tone through the sound card, to set a transmitter's
level and deviation: one of the signal's tones, or any frequency. The tone is
made sample by sample from a running phase, so its frequency is the one asked
for over any length (to far better than 0.1 Hz), and it has no jump anywhere.
Without a choice the idle tone is sent: the tone a transmitter carries most of
the time, and the highest.

--digit D  The tone of digit D (0 980 Hz, 1 903, 2 833, 3 767, 4 707, 5 652,
           6 601, 7 554, 8 511, 9 471).
--repeat-tone
           The repeat tone, 1063 Hz.
--idle-tone
           The idle tone, 1153 Hz (the default).
--frequency HZ
           Any frequency above 0 and below half the rate (11012.5 Hz at 22025
           frames per second), with a fraction if need be: 1234.5.
--alternate
           The ten digit tones in turn, 100 ms each, over and over, to check
           the deviation over the whole band; each change of tone carries the
           phase on.
Only one of these five may be given.

--amplitude A
           Peak level around the zero line: 1, or 10 to 120 in steps of 10
           (default 100), as for play.
--duration S
           Seconds of tone (at most three decimals, up to 86400); the tone runs
           on to the end of its last cycle and stops on the zero line. Without
           it the tone goes on until Ctrl-C (or SIGTERM, SIGHUP), which lets the
           buffers at the device play out (at most about 0.75 s); a second one
           stops the sound at once.
--device   As for play: a number or name from "tonkarel-cli devices", a part of
           a sound server sink's description, or an ALSA device name.

Keying (each option overrides the settings file's key of the same name): the
transmitter is keyed before the first sample and released the TX tail after
the last has been played. The TX delay is sent as the zero line, so the tone
starts once the transmitter is up. The transmit timeout holds as for play
(default 180 s): a --duration that would exceed it is refused, and a tone
without one stops there with status 1; --timeout 0 lifts it.
--ptt      The key line: serial:/dev/ttyUSB0:RTS, cm108, gpio:gpiochip0:25,
           rig:2:localhost:4532, vox or none (default none).
--txdelay  Milliseconds keyed on the zero line before the tone (default 300).
--txtail   Milliseconds keyed after the last sample has been played (default
           100).
--timeout  Seconds of continuous keying after which the transmitter is unkeyed
           and the tone stops (default 180; 0 = no limit).

Exit status: 0 when done, also after one Ctrl-C; 1 when the device or the key
cannot be opened or fails, or the transmit timeout ran out; 2 for bad input
(an option value out of range, two tone choices), with nothing sent; 128 + the
signal's number (130 for Ctrl-C) when a second signal stopped the sound at once.

Examples:
  tonkarel-cli tone --digit 5 --duration 30
  tonkarel-cli tone --frequency 1000 --amplitude 60
  tonkarel-cli tone --alternate --ptt cm108 --timeout 0)";

}  // namespace

void AddToneCommand(TCommand program) {
    // Shared, because the options write into these fields during parsing, after this function has
    // returned. The callback's copy of the pointer keeps them alive until then.
    auto arguments = std::make_shared<TToneArguments>();
    TCommand tone = program.AddSubcommand("tone", "Send a steady calibration tone through the sound card");
    tone.AddOption("--digit", arguments->Digit, "The tone of this digit").TypeName("D");
    tone.AddFlag("--repeat-tone", arguments->RepeatTone, "The repeat tone");
    tone.AddFlag("--idle-tone", arguments->IdleTone, "The idle tone (the default)");
    tone.AddOption("--frequency", arguments->Frequency, "Any frequency below half the rate, in hertz").TypeName("HZ");
    tone.AddFlag("--alternate", arguments->Alternate, "The ten digit tones in turn, 100 ms each");
    // The default shown in the help is the text the field was initialised with.
    tone.AddOption("--amplitude", arguments->Amplitude,
                   "Peak level around the zero line: 1, or 10 to 120 in steps of 10, as the window's slider gives")
        .TypeName("A")
        .ShowDefault();
    tone.AddOption("--duration", arguments->Duration, "Seconds of tone; without it, until Ctrl-C").TypeName("S");
    tone.AddOption("--device", arguments->Device,
                   "The output: a number or name from 'tonkarel-cli devices', a part of a sink's description, or an "
                   "ALSA device name")
        .TypeName("N|NAME");
    AddKeyOptions(tone, arguments->KeyValues, ToneKeyOptions, ToneKeyHelp);
    // In this command --frequency already means the pitch of the tone.
    AddSdrOptions(tone, arguments->Sdr, /*frequency=*/false);
    tone.Footer(ToneFooter);
    // Tone runs from the callback, when the fields hold what was typed; calling it here directly
    // would see only the defaults.
    tone.Callback([arguments] { Tone(*arguments); });
}

}  // namespace tonkarel::cli
