/*
 * Checks a render request, opens the output it names and runs the renderer into it. Both entry
 * points refuse bad call numbers before any output is opened, then put a TCheckedSink between
 * renderer and output so the caller's check runs ahead of each piece. Standard output ends with
 * Finish, a file with Commit; an exception on the way skips that last step.
 */
#include "soundfile/RenderOutput.h"

#include <unistd.h>

#include "signal/CallNumber.h"
#include "soundfile/IqOutput.h"
#include "soundfile/OutputError.h"
#include "soundfile/OutputFormat.h"
#include "soundfile/SampleOutput.h"

namespace tonkarel::soundfile {
namespace {

// Runs the check, if there is one, before passing each piece on; a check that throws keeps that
// piece from being written. It holds only references, so the sink and the check must outlive it.
template <typename TSink, typename TPiece>
class TCheckedSink final : public TSink {
public:
    TCheckedSink(TSink& sink, const TBeforeEachPiece& check) : sink_(sink), check_(check) {}
    void Write(std::span<const TPiece> piece) override {
        if (check_) check_();
        sink_.Write(piece);
    }

private:
    TSink& sink_;
    const TBeforeEachPiece& check_;
};

// Binary samples would only garble the terminal, as they would from a compressor.
void RequireNoTerminal() {
    if (::isatty(STDOUT_FILENO) == 1)
        throw TOutputError("standard output is a terminal: pipe the samples into a program, or use -o FILE");
}

std::string Megahertz(double hertz) {
    // std::to_string gives six decimals, of which the first four are kept by cutting, not
    // rounding: 87345670 Hz becomes "87.345670" and then "87.3456 MHz".
    std::string text = std::to_string(hertz / 1e6);
    return text.substr(0, text.find('.') + 5) + " MHz";
}

std::string DescriptionOf(const iq::TIqRenderSettings& settings, double centreFrequencyHz) {
    const double carrier = centreFrequencyHz + iq::CarrierOffsetHz(settings.Modulation);
    // The depth is a fraction; adding 0.5 before the cast rounds it to the nearest percent, so
    // 0.856 becomes 86.1 and then 86. The FM deviation below is simply cut to whole hertz.
    if (settings.Modulation.Kind == iq::TModulationKind::Am)
        return "Eurosignal paging tones, AM " +
               std::to_string(static_cast<int>(settings.Modulation.Depth * 100 + 0.5)) + " %, carrier at " +
               Megahertz(carrier);
    return "Eurosignal paging tones, FM " + std::to_string(static_cast<int>(settings.Modulation.DeviationHz)) +
           " Hz deviation, carrier at " + Megahertz(carrier);
}

}  // namespace

void WriteSoundStream(signal::TSignalState& state, const signal::TRenderPlan& plan, const std::string& output,
                      const TBeforeEachPiece& beforeEachPiece) {
    for (const std::string& call : plan.Calls) signal::RequireCallNumber(call);
    if (output == StandardOutputName) {
        RequireNoTerminal();
        TStandardOutput out;
        TCheckedSink<signal::TSampleSink, signal::Sample> checked(out, beforeEachPiece);
        signal::RenderStream(state, plan, checked);
        out.Finish();
        return;
    }
    const auto format = FormatForPath(output);
    if (!format)
        throw TOutputError("cannot tell the format of " + signal::QuotedEntry(output) + " from its extension: use " +
                           KnownExtensions() + ", or - for standard output");
    // The length is worked out before the file is made, so a stream too long for the format is
    // refused without leaving anything behind, and the output is told its final size from the
    // start.
    const std::uint64_t frames = signal::RenderedLength(state, plan);
    if (auto problem = FormatLimitProblem(*format, frames))
        throw TOutputError("cannot write " + signal::QuotedEntry(output) + ": " + *problem);
    TSoundFileOutput out(output, *format, state.SampleRate, frames);
    TCheckedSink<signal::TSampleSink, signal::Sample> checked(out, beforeEachPiece);
    signal::RenderStream(state, plan, checked);
    // The check runs once more after the last piece, so a throw at this point still prevents the
    // commit.
    if (beforeEachPiece) beforeEachPiece();
    out.Commit();
}

void WriteIqStream(const signal::TRenderPlan& plan, const iq::TIqRenderSettings& settings, double centreFrequencyHz,
                   const std::string& output, const TBeforeEachPiece& beforeEachPiece) {
    for (const std::string& call : plan.Calls) signal::RequireCallNumber(call);
    // Settings that cannot be rendered are refused before the temporary files are created or any
    // byte reaches standard output.
    if (auto problem = iq::IqRenderProblem(settings)) throw std::invalid_argument(*problem);
    if (output == StandardOutputName) {
        RequireNoTerminal();
        TIqStandardOutput out;
        TCheckedSink<iq::TIqByteSink, std::uint8_t> checked(out, beforeEachPiece);
        iq::RenderIq(plan, settings, checked);
        out.Finish();
        return;
    }
    TIqFileOutput out(output, {settings.Format, static_cast<double>(settings.Rate), centreFrequencyHz,
                               DescriptionOf(settings, centreFrequencyHz)});
    TCheckedSink<iq::TIqByteSink, std::uint8_t> checked(out, beforeEachPiece);
    iq::RenderIq(plan, settings, checked);
    if (beforeEachPiece) beforeEachPiece();
    out.Commit();
}

}  // namespace tonkarel::soundfile
