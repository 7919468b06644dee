/*
 * Listens on an input device and prints the decoded calls until a stop signal arrives or the input
 * fails. One loop alternates between dispatching messages, which carry the stop signal, and
 * reading a block of samples, which passes through the decoder to the report. Both ways out of the
 * loop finish the decoder, so that calls still being framed are printed, and then report overruns.
 */
#include "cli/LiveDecode.h"

#include <unistd.h>

#include <chrono>
#include <iostream>

#include "AudioIO/CaptureSource.h"
#include "AudioIO/DeviceChoice.h"
#include "cli/CliError.h"
#include "cli/Notice.h"
#include "cli/StopSignals.h"
#include "platform/WindowMessages.h"
#include "receiver/CallDecoder.h"
#include "soundin/LiveStreamStart.h"

namespace tonkarel::cli {
namespace {

using TWallClock = std::chrono::system_clock;

constexpr platform::UINT DecodeStopMessage = 0x8003;  // wParam: the signal's number
// How long one read may wait: the longest a stop request waits for an answer.
constexpr std::chrono::milliseconds ReadWait{100};

// Notes the first stop request.
class TStopTarget final : public platform::TWinControl {
public:
    void WndProc(platform::TMessage& message) override {
        // Zero stands for no request yet, as signal numbers start at 1; later signals do not
        // replace the first.
        if (message.Msg == DecodeStopMessage && Signal == 0) Signal = static_cast<int>(message.WParam);
    }
    int Signal = 0;
};

// No device gives an empty choice, which stands for the default input.
audio::TDeviceChoice ChosenInput(const std::optional<std::string>& device) {
    if (!device) return {};
    const std::vector<audio::TWaveOutDeviceInfo> inputs = audio::ListCaptureDevices();
    audio::TDeviceChoice choice = audio::ChooseDevice(*device, inputs, "input");
    if (!choice.Problem.empty()) throw TCommandError("--capture: " + choice.Problem);
    // An empty name without a problem is a number that matches no listed input, so the message
    // says how many there are.
    if (choice.Name.empty())
        throw TCommandError("cannot listen on input number " + *device + ": there " +
                                (inputs.empty() ? std::string("is none") : "are " + std::to_string(inputs.size())) +
                                "; " + audio::CaptureListHint,
                            1);
    return choice;
}

// The cast drops a fraction: 44100.5 is shown as 44100.
std::string RateText(double rate) { return std::to_string(static_cast<long>(rate)) + " frames per second"; }

// Lost samples may have taken calls with them: say so once, at the end.
void ReportOverruns(const audio::TCaptureSource& source) {
    if (const std::uint64_t overruns = source.Overruns(); overruns > 0)
        PrintNotice("the input overran " + std::to_string(overruns) + (overruns == 1 ? " time" : " times") +
                    " (samples not read in time were lost): calls at those moments may be missing");
}

}  // namespace

void DecodeLive(const std::optional<std::string>& device, double rate, TReportStyle style) {
    // Before anything else can start a thread: the signals must be blocked in all of them.
    TStopTarget stop;
    const TStopSignals stopSignals(stop.Handle(), DecodeStopMessage);

    const audio::TDeviceChoice choice = ChosenInput(device);
    audio::TCaptureOpening opening = audio::OpenCaptureSource(choice.Name, rate, choice.Description);
    if (!opening.Source) throw TCommandError(opening.Problem, 1);
    audio::TCaptureSource& source = *opening.Source;
    // The check, the decoder and the stream clock all take the rate the source reports, which need
    // not be the rate asked for.
    if (auto problem = receiver::TCallDecoder::RateProblem(source.Rate()))
        throw TCommandError("cannot decode " + opening.Description + " at " + RateText(source.Rate()) + ": " + *problem,
                            1);
    // Shown only when standard error is a terminal, so a redirected run does not get this line.
    if (::isatty(STDERR_FILENO))
        PrintNotice("listening on " + opening.Description + " at " + RateText(source.Rate()) + "; Ctrl-C stops");

    receiver::TCallDecoder decoder(source.Rate());
    soundin::TLiveStreamStart streamStart(source.Rate());
    // A first estimate for the report to start with; the loop replaces it at each block that
    // brings samples.
    style.LiveStart = TWallClock::now();
    TCallReport report(std::cout, style);
    for (;;) {
        // The stop message reaches WndProc through this call, so it has to run on every turn,
        // including those without samples.
        platform::DispatchPendingMessages();
        if (stop.Signal != 0) break;
        const audio::TCaptureBlock block = source.Read(ReadWait);
        // Tested before the empty block below: a failed read without samples would otherwise be
        // taken for a quiet one, and the loop would go on.
        if (!block.Failure.empty()) {
            for (const receiver::TDecodedCall& call : decoder.Finish()) report.Heard(call);
            ReportOverruns(source);
            throw TCommandError("listening on " + opening.Description + " ended: " + block.Failure, 1);
        }
        // Nothing came within the wait, so the loop goes back to look for a stop request.
        if (block.Samples.empty()) continue;
        // The start is updated before the block is decoded, so calls found in it are reported
        // against the newer estimate.
        report.SetLiveStart(streamStart.Arrived(block.Samples.size(), TWallClock::now()));
        for (const receiver::TDecodedCall& call : decoder.Feed(block.Samples)) report.Heard(call);
    }
    for (const receiver::TDecodedCall& call : decoder.Finish()) report.Heard(call);
    ReportOverruns(source);
}

}  // namespace tonkarel::cli
