/*
 * Turns a recording, a stream or a live input device into a report of the calls heard in it. The
 * options are stored as text during parsing; the callback then notes whether --capture was given
 * and hands everything to Decode. That either passes a checked device name and rate to DecodeLive,
 * or opens an input through OpenInput and moves its blocks through a TCallDecoder into a
 * TCallReport until the input ends or fails. Options that do not fit the kind of input are refused
 * by the Checked and Open functions with a TCommandError naming the option.
 */
#include "cli/DecodeCommand.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/CallReport.h"
#include "cli/CliError.h"
#include "cli/LiveDecode.h"
#include "cli/NumberArgument.h"
#include "iq/Modulation.h"
#include "receiver/CallDecoder.h"
#include "signal/CallNumber.h"
#include "signal/SignalState.h"
#include "soundin/InputOpening.h"
#include "soundin/IqInput.h"

namespace tonkarel::cli {
namespace {

// Numbers and names stay as typed, so that the checks can quote the entry in their own messages.
// The optional members tell an option left out from one given, which matters where giving it at
// all is the mistake, such as --rate with IQ samples.
struct TDecodeArguments {
    std::string Input;
    std::optional<std::string> Rate;
    std::optional<std::string> Format;
    // Kept apart from CaptureDevice because --capture without DEVICE leaves that string empty,
    // just as leaving out the option does.
    bool Capture = false;
    std::string CaptureDevice;  // empty: the default input
    bool Json = false;
    bool Once = false;
    std::optional<std::string> IqFormat;
    std::optional<std::string> IqRate;
    std::optional<std::string> FrequencyOffset;
    std::optional<std::string> Demod;
};

// Either half of the pair will do, so a recording may be named by its metadata or by its samples.
bool NamesSigmf(const std::string& path) { return path.ends_with(".sigmf-meta") || path.ends_with(".sigmf-data"); }

// IQ samples: asked for, or a SigMF recording (named as one, or with its metadata beside it).
bool IqWanted(const TDecodeArguments& arguments) {
    // The options come first because they are the only way to ask for IQ on standard input, which
    // has no name to judge by and no metadata beside it.
    if (arguments.IqFormat || arguments.IqRate) return true;
    if (soundin::IsStandardInput(arguments.Input)) return false;
    // Passing an error code keeps exists() from throwing; a folder that cannot be searched then
    // counts as having no metadata. For FILE rec, the name looked up is rec.sigmf-meta.
    std::error_code ignored;
    return NamesSigmf(arguments.Input) || std::filesystem::exists(arguments.Input + ".sigmf-meta", ignored);
}

// Reads the whole text as one decimal number between -most and most, or throws with the rule.
// "-12500" passes, while "12k" fails because parsing stops before its end.
double CheckedDecimal(std::string_view option, const std::string& text, double most, std::string_view rule) {
    double value = 0.0;
    // from_chars ignores the locale, so the decimal point is a dot everywhere. It also takes no
    // leading blank or plus sign: "+500" is refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts "nan" and "inf". Writing the range test as a negated <= refuses NaN too,
    // since every comparison with NaN is false; a plain > would let it through.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !(std::abs(value) <= most))
        throw BadOptionValue(option, text, rule);
    return value;
}

// Serves both files and SDRs. An option that was not given leaves its member of the request as it
// was, so the opener can tell "not said" from a chosen value and use the recording's metadata.
soundin::TIqInputRequest CheckedIqRequest(const TDecodeArguments& arguments) {
    // Refuses the audio options first, also for an SDR given to --capture, as CaptureDevice comes
    // through here as well.
    for (const auto& [option, given] :
         {std::pair{"--rate", arguments.Rate.has_value()}, std::pair{"--format", arguments.Format.has_value()}})
        if (given)
            throw TCommandError(std::string(option) + " is for audio samples; IQ samples take --iq-rate and --iq");
    soundin::TIqInputRequest request;
    request.Path = arguments.Input;
    if (arguments.IqFormat) {
        request.Format = iq::IqFormatForName(*arguments.IqFormat);
        if (!request.Format) throw BadOptionValue("--iq", *arguments.IqFormat, iq::KnownIqFormats());
    }
    // The message spells out the limits in digits, so it has to be changed together with
    // LowestIqRate and HighestIqRate.
    if (arguments.IqRate)
        request.Rate = static_cast<double>(ParseWholeNumber(
            "--iq-rate", *arguments.IqRate, static_cast<std::uint64_t>(iq::TIqDemodulator::LowestIqRate),
            static_cast<std::uint64_t>(iq::TIqDemodulator::HighestIqRate),
            "a whole number of IQ samples per second from 32000 to 100000000"));
    if (arguments.Demod) {
        const auto kind = iq::ModulationKindForName(*arguments.Demod);
        if (!kind) throw BadOptionValue("--demod", *arguments.Demod, "am or fm");
        request.Demodulation.Kind = *kind;
    }
    // The offset may have either sign, as the carrier can lie below the centre. 50e6 is half of
    // the highest rate named above, the edge of a band sampled at that rate.
    if (arguments.FrequencyOffset)
        request.Demodulation.CarrierOffsetHz = CheckedDecimal("--frequency-offset", *arguments.FrequencyOffset, 50e6,
                                                              "the carrier's offset from the centre in hertz");
    return request;
}

// Used for raw samples and for the rate asked of a capture device; both fall back on the same
// default. The limits in the message are built from the constants, so they follow any change to
// them.
double CheckedRawRate(const std::optional<std::string>& text) {
    if (!text) return signal::DefaultSampleRate;
    return static_cast<double>(ParseWholeNumber(
        "--rate", *text, static_cast<std::uint64_t>(receiver::LowestDecoderRate),
        static_cast<std::uint64_t>(receiver::HighestDecoderRate),
        "a whole number of frames per second from " + std::to_string(static_cast<int>(receiver::LowestDecoderRate)) +
            " to " + std::to_string(static_cast<int>(receiver::HighestDecoderRate))));
}

// An unknown name throws instead of falling back on u8, as samples read in the wrong format would
// only sound like noise.
soundin::TSampleFormat CheckedRawFormat(const std::optional<std::string>& text) {
    if (!text) return soundin::TSampleFormat::U8;
    if (auto format = soundin::RawFormatNamed(*text)) return *format;
    throw TCommandError("--format: " + signal::QuotedEntry(*text) + " is not a sample format; give " +
                        std::string(soundin::RawFormatNames));
}

// A null Input is the sign of failure, with Problem saying why.
std::unique_ptr<soundin::TSampleInput> OpenIq(const TDecodeArguments& arguments) {
    soundin::TInputOpening opening = soundin::OpenIqInput(CheckedIqRequest(arguments));
    if (!opening.Input) throw TCommandError(opening.Problem);
    // The explicit move is needed: Input is a member of a local object, which a return does not
    // move by itself, and a unique_ptr cannot be copied.
    return std::move(opening.Input);
}

// Returns an input that is ready to read, or throws. The checks run from what the arguments alone
// can tell to what is known only once the input is open.
std::unique_ptr<soundin::TSampleInput> OpenInput(const TDecodeArguments& arguments) {
    // Without this, running decode bare at a terminal would sit waiting for samples from the
    // keyboard.
    if (soundin::IsStandardInput(arguments.Input) && ::isatty(STDIN_FILENO))
        throw TCommandError("no input: give a sound file, or pipe raw samples or a sound file to standard input");
    if (IqWanted(arguments)) return OpenIq(arguments);
    // Only audio gets this far, so an option about the carrier has nothing to act on and is
    // refused rather than ignored.
    for (const auto& [option, given] : {std::pair{"--demod", arguments.Demod.has_value()},
                                        std::pair{"--frequency-offset", arguments.FrequencyOffset.has_value()}})
        if (given) throw TCommandError(std::string(option) + " is for IQ samples: give --iq and --iq-rate");
    // The format and rate describe raw mono samples and are passed for any input, as the opener is
    // the one to find out whether it has a sound file.
    const soundin::TInputRequest request{arguments.Input,
                                         {CheckedRawFormat(arguments.Format), 1, CheckedRawRate(arguments.Rate)}};
    soundin::TInputOpening opening = soundin::OpenSampleInput(request);
    if (!opening.Input) throw TCommandError(opening.Problem);
    // This has to wait until the input is open: a WAV file piped to standard input is known as one
    // only by its header. With --rate 8000 it is refused here, while a .raw file passes.
    for (const auto& [option, given] :
         {std::pair{"--rate", arguments.Rate.has_value()}, std::pair{"--format", arguments.Format.has_value()}})
        if (given && !opening.RawSamples)
            throw TCommandError(std::string(option) + " is for raw samples (standard input or a .raw file); " +
                                opening.Name + " is a sound file, which says its own");
    // A sound file brings its own rate, which no option check has seen, so it is tested before
    // Decode builds a decoder with it.
    if (auto problem = receiver::TCallDecoder::RateProblem(opening.Input->Rate()))
        throw TCommandError("cannot decode " + opening.Name + " at " +
                            std::to_string(static_cast<long>(opening.Input->Rate())) +
                            " frames per second: " + *problem);
    return std::move(opening.Input);
}

// An SDR's input with the options that say how to demodulate it; any other input as given.
std::string CaptureDevice(const TDecodeArguments& arguments) {
    // The prefix alone decides whether the IQ options make sense; it is the same soapy: that the
    // help gives for DEVICE.
    const bool sdr = arguments.CaptureDevice.starts_with("soapy:");
    if (!sdr && (arguments.IqFormat || arguments.IqRate || arguments.Demod || arguments.FrequencyOffset))
        throw TCommandError(
            "--capture listens on a sound input unless it is an SDR (soapy:ARGS); IQ samples are "
            "otherwise read from a file or a pipe");
    if (!sdr) return arguments.CaptureDevice;
    if (arguments.IqFormat) throw TCommandError("--iq: an SDR hands over its samples as SoapySDR converts them");
    // The bar separates the settings appended below, so one already in the name would mix the
    // user's own settings with those made from the options.
    if (arguments.CaptureDevice.find('|') != std::string::npos)
        throw TCommandError("an SDR's settings are given as options (--demod, --iq-rate ...), not in --capture");
    std::string device = arguments.CaptureDevice;
    const soundin::TIqInputRequest request = CheckedIqRequest(arguments);
    // soapy:driver=rtlsdr with --iq-rate 1024000 and --demod fm becomes
    // soapy:driver=rtlsdr|iq-rate=1024000|modulation=fm. The cast keeps the decimals of a double
    // out of the rate. --demod am adds nothing, as AM is the default.
    if (request.Rate) device += "|iq-rate=" + std::to_string(static_cast<long long>(*request.Rate));
    if (request.Demodulation.Kind == iq::TModulationKind::Fm) device += "|modulation=fm";
    // Tests whether an offset was given, not whether it differs from zero: --frequency-offset 0
    // still appends carrier=0.000000, which says the carrier is at the centre instead of leaving
    // it to be found.
    if (request.Demodulation.CarrierOffsetHz)
        device += "|carrier=" + std::to_string(*request.Demodulation.CarrierOffsetHz);
    return device;
}

void DecodeCapture(const TDecodeArguments& arguments) {
    // Any FILE is refused, even "-", because a live run never reads it and ignoring it would hide
    // a mistake.
    if (!arguments.Input.empty())
        throw TCommandError("--capture listens on an input device and reads no file; drop " +
                            signal::QuotedEntry(arguments.Input) + ", or --capture to read it");
    std::optional<std::string> device;
    // An empty name becomes no device at all, which stands for the default input.
    if (const std::string chosen = CaptureDevice(arguments); !chosen.empty()) device = chosen;
    // For an SDR this is the default rate, since CaptureDevice has already refused --rate.
    DecodeLive(device, CheckedRawRate(arguments.Rate), {arguments.Json, arguments.Once, std::nullopt});
}

// Reads block by block, so calls from a pipe are reported while it is still running and a long
// recording need not fit in memory.
void Decode(const TDecodeArguments& arguments) {
    if (arguments.Capture) {
        DecodeCapture(arguments);
        return;
    }
    const std::unique_ptr<soundin::TSampleInput> input = OpenInput(arguments);
    // The decoder is built for one rate, so the input has to be open before it can be made.
    receiver::TCallDecoder decoder(input->Rate());
    TCallReport report(std::cout, {arguments.Json, arguments.Once, std::nullopt});
    for (;;) {
        const soundin::TInputBlock block = input->Read();
        // Tested before the empty block below: a failure that brings no samples would otherwise
        // pass for the end of the input and the command would exit with success.
        if (!block.Failure.empty()) {
            // What was heard before the failure is still reported; the failure ends the run.
            for (const receiver::TDecodedCall& call : decoder.Finish()) report.Heard(call);
            throw TCommandError(block.Failure);
        }
        // An empty block without a failure is the end of the input, so an input must not return
        // one merely because nothing has arrived yet.
        if (block.Samples.empty()) break;
        for (const receiver::TDecodedCall& call : decoder.Feed(block.Samples)) report.Heard(call);
    }
    // A call can still be pending when the samples run out; without Finish, one at the very end of
    // a recording could be lost.
    for (const receiver::TDecodedCall& call : decoder.Finish()) report.Heard(call);
}

// Rates, limits and defaults are written out here by hand, so a change to the constants behind
// them has to be carried into this text.
constexpr const char* DecodeFooter = R"(Input: a sound file that libsndfile reads (WAV, FLAC, ...), at its own rate, the
first channel of any number; or raw mono samples from a .raw file or from
standard input (FILE omitted or -), at --rate, stored as --format: u8 (unsigned
8-bit, 128 is the zero line; the default), s16 (signed 16-bit little-endian, as
rtl_fm and sox write) or f32 (32-bit float little-endian). A WAV or FLAC file on
standard input is recognised by its header and read as the file it is; a WAV
file is decoded as it arrives (arecord's output, say).

IQ: --iq F --iq-rate R reads IQ samples from an SDR (rtl_sdr's cu8, cs8, cs16,
cf32), from FILE or standard input, and demodulates them: AM (the network's), or
FM with --demod fm. The carrier is found within 50 kHz of the band's centre
unless --frequency-offset gives it. A SigMF recording (NAME.sigmf-meta and
NAME.sigmf-data, or FILE with FILE.sigmf-meta beside it) is read with the format
and rate of its metadata. Times count from the start of the recording.

Live: --capture listens on an input device until Ctrl-C, and each call is
printed as soon as it has been heard, with the wall clock (UTC, such as
2026-12-18T16:04:05.123Z) instead of seconds. Without DEVICE it is the sound
server's default source, or ALSA's "default" device when no server answers.
DEVICE is a number or name from 'tonkarel-cli devices --input', pulse:NAME (a
sink's monitor, such as pulse:transmitter.monitor, hears what went out on that
sink), a part of a source's description no other source shares, alsa:NAME or
any other ALSA name. --rate is then the rate asked of the device (default 22025;
the sound server converts, an ALSA device gives the nearest it has). An SDR,
soapy:ARGS (soapy:driver=rtlsdr), is tuned to channel A and demodulated as IQ
samples are: --iq-rate (default 1024000), --demod, --frequency-offset.

Output: one line per call heard, in order: the seconds from the start of the
input to the call's first tone, and the call number. A call sent several times
with only idle between is printed each time; --once prints it once. With --json,
one JSON object per line:
  {"time":0.8,"call":"123456","level_dbfs":-2.2,"snr_db":9.9,
   "tones":[{"tone":"1","hz":903.0},{"tone":"2","hz":833.1},...]}
level_dbfs is the peak level of the digit tones (a full-scale sine is 0 dBFS);
snr_db estimates the signal's power over the noise of the whole band (without
noise it shows the tones' own leakage, about +5 to +10 dB); each tone is named
as sent, R for the repeat tone, with its measured frequency.

The receiver hears calls with tones up to 2 % off (a sound card's clock error)
and through noise stronger than the signal, beside a second transmitter, a
steady tone or an echo. A call further off, or shaped otherwise than a call
(the idle tone before and after it, six digits), is not printed: rather no call
than a wrong one.

Exit status: 0 when the input was read to its end, or listening was stopped by
Ctrl-C; 1 when the input device cannot be opened or fails while listening (the
sound server went away, say); 2 for an input that cannot be read, is not audio,
or has a rate the receiver cannot use (2400 to 768000 frames per second), and
for a FILE with --capture; each with one line on standard error naming it.
Lines already printed are whole.

Examples:
  tonkarel-cli render 123456 654321 -o - | tonkarel-cli decode --rate 22025 -
  tonkarel-cli decode --json recording.wav
  rtl_fm -f 87.34M -M am -s 22050 |
      tonkarel-cli decode --format s16 --rate 22050
  arecord -f S16_LE -r 8000 | tonkarel-cli decode
  tonkarel-cli decode --capture pulse:transmitter.monitor --once
  rtl_sdr -f 87.34e6 -s 1024000 - |
    tonkarel-cli decode --iq cu8 --iq-rate 1024000 -)";

}  // namespace

// The arguments live in a shared_ptr held by the callback, because the options write into them
// during parsing, long after this function has returned.
void AddDecodeCommand(TCommand program) {
    auto arguments = std::make_shared<TDecodeArguments>();
    TCommand decode = program.AddSubcommand("decode", "Hear the calls in a recording or a stream of samples");
    decode
        .AddOption("FILE", arguments->Input,
                   "A sound file, a .raw file, or - for raw samples on standard input (the default)")
        .TypeName("");
    decode
        .AddOption("--rate", arguments->Rate,
                   "Frames per second of raw samples, or to ask of the input device (default 22025)")
        .TypeName("R");
    decode
        .AddOption("--format", arguments->Format,
                   "How raw samples are stored: u8 (the default), s16 or f32, little-endian")
        .TypeName("F");
    // The option is kept so that the callback can ask whether it was given: its value alone cannot
    // tell a bare --capture from none.
    TOption capture = decode
                          .AddOption("--capture", arguments->CaptureDevice,
                                     "Listen live on an input device (without DEVICE: the sound server's default "
                                     "source, else ALSA's default)")
                          .ValueOptional()
                          .TypeName("[DEVICE]");
    decode.AddOption("--iq", arguments->IqFormat, "IQ samples from an SDR, stored as cu8, cs8, cs16 or cf32")
        .TypeName("F");
    decode.AddOption("--iq-rate", arguments->IqRate, "IQ samples per second").TypeName("R");
    decode.AddOption("--demod", arguments->Demod, "How the IQ samples' carrier is modulated: am (the default) or fm")
        .TypeName("am|fm");
    decode
        .AddOption("--frequency-offset", arguments->FrequencyOffset,
                   "The carrier from the centre of the IQ band in hertz (default: found within +-50 kHz)")
        .TypeName("HZ");
    decode.AddFlag("--json", arguments->Json, "One JSON object per call");
    decode.AddFlag("--once", arguments->Once, "Print a call sent several times in a row once");
    decode.Footer(DecodeFooter);
    decode.Callback([arguments, capture] {
        // Has to come before Decode, which picks the live or the file path by this flag.
        arguments->Capture = capture.Given();
        Decode(*arguments);
    });
}

}  // namespace tonkarel::cli
