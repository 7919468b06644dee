#include "cli/LiveRun.h"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CliError.h"
#include "cli/Notice.h"
#include "cli/PlayAnnouncement.h"
#include "cli/StopSignals.h"

namespace tonkarel::cli {
namespace {

// "3 calls not sent in full: 123456, 112233, 989898", or nothing when all were sent.
std::string UnsentText(const std::vector<std::string>& calls) {
    if (calls.empty()) return {};
    std::string text = std::to_string(calls.size()) + (calls.size() == 1 ? " call" : " calls") + " not sent in full: ";
    for (std::size_t i = 0; i < calls.size(); ++i) text += (i == 0 ? "" : ", ") + calls[i];
    return text;
}

}  // namespace

void TLiveListener::Heard(const signal::TTimelineEvent& event) {
    if (verbose_) std::cout << HeardLine(event) << std::endl;
}

void TLiveListener::Failed(std::string_view text, bool first) {
    if (!first) PrintNotice(text);
}

void ReportLiveResult(const onair::TOnAirResult& result) {
    if (result.NotStarted) throw TCommandError(result.Failure.value_or("the sound output could not be started"), 1);
    std::string unsent = UnsentText(result.Unsent);
    if (result.Untaken) unsent += (unsent.empty() ? "" : "; ") + *result.Untaken;
    // A device that went away is one failure, said once: not an underrun, not a second line.
    if (result.DeviceLost)
        throw TCommandError(
            *result.Failure + "; the sound server or device went away" + (unsent.empty() ? "" : "; " + unsent), 1);
    if (result.Underruns > 0)
        PrintNotice("the sound device ran dry " + std::to_string(result.Underruns) +
                    (result.Underruns == 1 ? " time" : " times") + " (underrun); there were gaps in the sound");
    if (!unsent.empty()) PrintNotice("stopped with " + unsent);
    if (result.Failure) throw TCommandError(*result.Failure, 1);
    if (result.CutOff)
        throw TCommandError("stopped at once by a second stop request; the sound at the device was cut off",
                            128 + result.StopSignal);
    if (result.FeedProblem) throw TCommandError(result.FeedProblem->Line, result.FeedProblem->ExitStatus);
}

onair::TOnAirResult RunStopped(onair::TOnAir& engine) {
    // A closed pipe on standard output is a stop (EPIPE), not a death by SIGPIPE with the key
    // down; Ctrl-Z lets the key up before the process stops.
    TStopSignals stops(engine.Window(), {onair::TOnAir::StopMessage, onair::TOnAir::SuspendMessage, true});
    engine.UseSuspend(SuspendProcess);
    engine.StopOnOutputFailure([] { return !std::cout; }, SIGPIPE);
    return engine.Run();
}

void RunLive(onair::TOnAir& engine) { ReportLiveResult(RunStopped(engine)); }

}  // namespace tonkarel::cli
