#include "cli/DecodeCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/CallReport.h"
#include "cli/CliError.h"
#include "cli/LiveDecode.h"
#include "cli/NumberArgument.h"
#include "cli/SampleInput.h"
#include "receiver/CallDecoder.h"
#include "signal/CallNumber.h"
#include "signal/SignalState.h"

namespace tonkarel::cli {
namespace {

constexpr std::string_view StandardInputName = "-";

struct TDecodeArguments {
    std::string Input;
    std::optional<std::string> Rate;
    bool Capture = false;
    std::string CaptureDevice;  // empty: the default input
    bool Json = false;
    bool Once = false;
};

bool IsRawPath(const std::string& path) { return path.size() > 4 && path.compare(path.size() - 4, 4, ".raw") == 0; }

double CheckedRawRate(const std::optional<std::string>& text) {
    if (!text) return signal::DefaultSampleRate;
    return static_cast<double>(ParseWholeNumber(
        "--rate", *text, static_cast<std::uint64_t>(receiver::LowestDecoderRate),
        static_cast<std::uint64_t>(receiver::HighestDecoderRate),
        "a whole number of frames per second from " + std::to_string(static_cast<int>(receiver::LowestDecoderRate)) +
            " to " + std::to_string(static_cast<int>(receiver::HighestDecoderRate))));
}

std::unique_ptr<TSampleInput> OpenInput(const TDecodeArguments& arguments) {
    if (arguments.Input.empty() || arguments.Input == StandardInputName) {
        if (::isatty(STDIN_FILENO))
            throw TCommandError("no input: give a sound file, or pipe raw unsigned 8-bit samples to standard input");
        return std::make_unique<TRawInput>("standard input", STDIN_FILENO, CheckedRawRate(arguments.Rate), false);
    }
    if (IsRawPath(arguments.Input)) {
        const double rate = CheckedRawRate(arguments.Rate);
        const int descriptor = ::open(arguments.Input.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            throw TCommandError("cannot read " + signal::QuotedEntry(arguments.Input) + ": " + std::strerror(errno));
        return std::make_unique<TRawInput>(signal::QuotedEntry(arguments.Input), descriptor, rate, true);
    }
    if (arguments.Rate)
        throw TCommandError("--rate is for raw samples (standard input or a .raw file); " +
                            signal::QuotedEntry(arguments.Input) + " gives its own rate");
    auto input = std::make_unique<TSoundFileInput>(arguments.Input);
    if (auto problem = receiver::TCallDecoder::RateProblem(input->Rate()))
        throw TCommandError("cannot decode " + signal::QuotedEntry(arguments.Input) + " at " +
                            std::to_string(static_cast<long>(input->Rate())) + " frames per second: " + *problem);
    return input;
}

void DecodeCapture(const TDecodeArguments& arguments) {
    if (!arguments.Input.empty())
        throw TCommandError("--capture listens on an input device and reads no file; drop " +
                            signal::QuotedEntry(arguments.Input) + ", or --capture to read it");
    std::optional<std::string> device;
    if (!arguments.CaptureDevice.empty()) device = arguments.CaptureDevice;
    DecodeLive(device, CheckedRawRate(arguments.Rate), {arguments.Json, arguments.Once, std::nullopt});
}

void Decode(const TDecodeArguments& arguments) {
    if (arguments.Capture) {
        DecodeCapture(arguments);
        return;
    }
    const std::unique_ptr<TSampleInput> input = OpenInput(arguments);
    receiver::TCallDecoder decoder(input->Rate());
    TCallReport report(std::cout, {arguments.Json, arguments.Once, std::nullopt});
    for (auto block = input->Read(); !block.empty(); block = input->Read())
        for (const receiver::TDecodedCall& call : decoder.Feed(block)) report.Heard(call);
    for (const receiver::TDecodedCall& call : decoder.Finish()) report.Heard(call);
}

constexpr const char* DecodeFooter = R"(Input: a sound file that libsndfile reads (WAV, FLAC, ...), at its own rate, the
first channel of any number; or raw unsigned 8-bit mono samples (128 is the zero
line) from a .raw file or from standard input (FILE omitted or -), at --rate.

Live: --capture listens on an input device until Ctrl-C, and each call is printed
as soon as it has been heard, with the wall clock (UTC, such as
2026-12-18T16:04:05.123Z) instead of seconds. Without DEVICE it is the sound
server's default source, or ALSA's "default" device when no server answers.
DEVICE is a number or name from 'tonkarel-cli devices --input', pulse:NAME (a
sink's monitor, such as pulse:transmitter.monitor, hears what went out on that
sink), a part of a source's description no other source shares, alsa:NAME or
any other ALSA name. --rate is then the rate asked of the device (default 22025;
the sound server converts, an ALSA device gives the nearest it has).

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
and through noise stronger than the signal.

Exit status: 0 when the input was read to its end, or listening was stopped by
Ctrl-C; 1 when the input device cannot be opened or fails while listening (the
sound server went away, say); 2 for an input that cannot be read, is not audio,
or has a rate the receiver cannot use (2400 to 768000 frames per second), and
for a FILE with --capture; each with one line on standard error naming it.
Lines already printed are whole.

Examples:
  tonkarel-cli render 123456 654321 -o - | tonkarel-cli decode --rate 22025 -
  tonkarel-cli decode --json recording.wav
  tonkarel-cli decode --capture pulse:transmitter.monitor --once)";

}  // namespace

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
    TOption capture = decode
                          .AddOption("--capture", arguments->CaptureDevice,
                                     "Listen live on an input device (without DEVICE: the sound server's default "
                                     "source, else ALSA's default)")
                          .ValueOptional()
                          .TypeName("[DEVICE]");
    decode.AddFlag("--json", arguments->Json, "One JSON object per call");
    decode.AddFlag("--once", arguments->Once, "Print a call sent several times in a row once");
    decode.Footer(DecodeFooter);
    decode.Callback([arguments, capture] {
        arguments->Capture = capture.Given();
        Decode(*arguments);
    });
}

}  // namespace tonkarel::cli
