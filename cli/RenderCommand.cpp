/*
 * Writes the stream for a list of calls to a file or standard output, as audio or as IQ samples.
 * The parser leaves the values in a shared TRenderArguments, and Render checks them while building
 * a plan, which holds the calls and idle groups, and a signal state, which holds the tone table,
 * level and rate. Write then picks the audio or the IQ writer. A file is written under a
 * TRenderInterrupt that is asked before each piece, while standard output gets an empty hook.
 */
#include "cli/RenderCommand.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "cli/AmplitudeArgument.h"
#include "cli/CliError.h"
#include "cli/IqArguments.h"
#include "cli/NumberArgument.h"
#include "cli/RenderInterrupt.h"
#include "signal/CallNumber.h"
#include "signal/SignalState.h"
#include "signal/StreamRender.h"
#include "signal/ToneGroups.h"
#include "soundfile/OutputError.h"
#include "soundfile/RenderOutput.h"

namespace tonkarel::cli {
namespace {

// The option values as typed; they are checked once parsing is done, so each message can name the value.
struct TRenderArguments {
    std::vector<std::string> Calls;
    std::string Output;
    std::string LeadIn = "1";
    std::string Tail = "1";
    // Spelled from the constant, so the default shown in the help follows it and goes through the
    // same check as a typed value.
    std::string Amplitude = std::to_string(signal::DefaultAmplitude);
    // Without a value when the option was not given. That lets Render refuse --rate beside --iq
    // even if the rate typed equals the default.
    std::optional<std::string> Rate;
    TIqArguments Iq;
};

// The lower bound comes from the tone table and the upper one from the result's type. 65535 is
// accepted and 65536 is not, so the narrowing cast cannot wrap.
std::uint16_t CheckedRate(const std::string& text) {
    const std::uint32_t lowest = signal::LowestSampleRate(signal::EurosignalToneTable);
    const std::uint64_t highest = std::numeric_limits<std::uint16_t>::max();
    const std::string rule = "a whole number of frames per second from " + std::to_string(lowest) + " to " +
                             std::to_string(highest) + " (every tone must lie below half the rate)";
    return static_cast<std::uint16_t>(ParseWholeNumber("--rate", text, lowest, highest, rule));
}

// A count of 0 is valid and leaves the idle groups out. The upper bound is 4294967295, well inside
// the 64-bit result.
std::uint64_t CheckedGroupCount(std::string_view option, const std::string& text) {
    return ParseWholeNumber(option, text, 0, std::numeric_limits<std::uint32_t>::max(),
                            "a whole number of idle groups, 0 or more");
}

// Stops at the first bad call, so the message names just that one.
void CheckCalls(const std::vector<std::string>& calls) {
    for (const std::string& call : calls)
        if (auto problem = signal::CallNumberProblem(call))
            throw TCommandError("bad call number " + signal::QuotedEntry(call) + ": " + *problem);
}

// The IQ writer is not given the signal state, so the rate in it matters to the audio path alone.
// The amplitude reaches the IQ path earlier, through CheckedIqChoice.
void Write(const TRenderArguments& arguments, const signal::TRenderPlan& plan, signal::TSignalState& state,
           const std::optional<TIqChoice>& iq, const soundfile::TBeforeEachPiece& beforeEachPiece) {
    if (iq)
        soundfile::WriteIqStream(plan, iq->Settings, iq->CentreHz, arguments.Output, beforeEachPiece);
    else
        soundfile::WriteSoundStream(state, plan, arguments.Output, beforeEachPiece);
}

void Render(const TRenderArguments& arguments) {
    // Everything is checked before the output is touched.
    CheckCalls(arguments.Calls);
    // Values in braces are evaluated from left to right, so with both counts bad it is --lead-in
    // that gets reported.
    const signal::TRenderPlan plan{CheckedGroupCount("--lead-in", arguments.LeadIn), arguments.Calls,
                                   CheckedGroupCount("--tail", arguments.Tail)};
    signal::TSignalState state;
    state.ToneTable = signal::EurosignalToneTable;
    state.Amplitude = AmplitudeForArgument(arguments.Amplitude);
    // Comes after the amplitude, because it takes the checked value and not the text.
    const auto iq = CheckedIqChoice(arguments.Iq, state.Amplitude, arguments.Output);
    if (iq && arguments.Rate) throw TCommandError("--rate is the audio's rate: with --iq, give --iq-rate");
    // The default is turned into text so that both cases pass through one check. With --iq, a
    // typed rate has already been refused, so the default is what gets checked.
    state.SampleRate = CheckedRate(arguments.Rate.value_or(std::to_string(signal::DefaultSampleRate)));

    // Only the sound file code's own error is translated below. The TCommandError of an
    // interrupted render passes through and keeps its exit status.
    try {
        // There is no temporary file to clear away here, so no TRenderInterrupt is made and the
        // stop signals keep their usual effect.
        if (arguments.Output == soundfile::StandardOutputName) {
            Write(arguments, plan, state, iq, {});
            return;
        }
        // Interrupted, the render unwinds and the output removes its temporary files.
        TRenderInterrupt interrupt(arguments.Output);
        // The hook holds a reference to a local of this block, so it may be used only while this
        // call runs.
        Write(arguments, plan, state, iq, [&interrupt] { interrupt.ThrowIfInterrupted(); });
    } catch (const soundfile::TOutputError& error) {
        throw TCommandError(error.what());
    }
}

constexpr const char* RenderFooter =
    R"(The stream is LEAD-IN idle groups, then one call group per CALL in the order
given, then TAIL idle groups, as unsigned 8-bit mono samples (128 is the zero
line). With --lead-in 0 the samples are exactly those the window sends after
Start with the same calls queued.

  idle group  100 ms of the repeat tone (1063 Hz), 700 ms of the idle tone
              (1153 Hz)
  call group  one 100 ms tone per digit (0 = 980 Hz ... 9 = 471 Hz); a digit
              equal to the tone sent just before it is sent as the repeat tone
              instead; then 200 ms of the idle tone
  Each tone runs on to the end of its last cycle.

Output formats, by the extension of FILE:
  .wav   WAV, unsigned 8-bit PCM; RF64 (WAV with 64-bit sizes) past 4 GiB
  .flac  FLAC, 8-bit, up to 68719476735 samples
  .raw   headerless unsigned 8-bit samples
  -      headerless unsigned 8-bit samples on standard output, for a pipe
         (not onto a terminal)
A file appears only once it is complete; an existing file is replaced then.
Ctrl-C, SIGTERM or SIGHUP while writing leave no file behind.

With --iq the stream is IQ samples instead, and a file gets its SigMF metadata
beside it (FILE.sigmf-meta: format, rate, the frequency at the band's centre).

Exit status: 0 when written; 2 for a bad call number, a bad option value, an
unknown extension, a stream longer than the format holds or an unwritable file,
with one line on standard error naming it and no output file left behind;
128 + the signal's number when stopped by a signal (130 for Ctrl-C).

Example:
  tonkarel-cli render 123456 112233 -o calls.wav
  tonkarel-cli render --lead-in 0 --tail 0 123456 -o - |
      aplay -t raw -f U8 -r 22025
  tonkarel-cli render --iq am --iq-rate 2202500 --iq-format cs8 123456 -o - |
    hackrf_transfer -t - -s 2202500 -f 87340000 -x 0)";

}  // namespace

// The callback shares ownership of the arguments, because the parser writes to them after this
// function has returned.
void AddRenderCommand(TCommand program) {
    auto arguments = std::make_shared<TRenderArguments>();
    TCommand render =
        program.AddSubcommand("render", "Write the stream for a list of calls to a sound file or standard output");
    // Required here, because render has no other source of calls.
    render.AddOption("CALL", arguments->Calls, "Call numbers, six decimal digits each, sent in this order")
        .TypeName("")
        .Required();
    render
        .AddOption("-o,--output", arguments->Output,
                   "The file to write; its extension picks the format; - for standard output")
        .TypeName("FILE")
        .Required();
    render.AddOption("--lead-in", arguments->LeadIn, "Idle groups before the first call").TypeName("N").ShowDefault();
    render.AddOption("--tail", arguments->Tail, "Idle groups after the last call").TypeName("N").ShowDefault();
    render
        .AddOption("--amplitude", arguments->Amplitude,
                   "Peak level around the zero line: 1, or 10 to 120 in steps of 10, as the window's slider gives")
        .TypeName("A")
        .ShowDefault();
    // The field starts without a value, so there is no default to show from it. The help text
    // names the default instead, from the same constant that Render falls back on.
    render
        .AddOption("--rate", arguments->Rate,
                   "Frames per second, from " + std::to_string(signal::LowestSampleRate(signal::EurosignalToneTable)) +
                       " (just above twice the highest tone) to 65535 (default " +
                       std::to_string(signal::DefaultSampleRate) + ")")
        .TypeName("R");
    AddIqOptions(render, arguments->Iq);
    // RenderFooter is a character pointer, so it is made a string before the + signs can join the
    // IQ help to it.
    render.Footer(std::string(RenderFooter) + "\n\n" + IqHelp);
    render.Callback([arguments] { Render(*arguments); });
}

}  // namespace tonkarel::cli
