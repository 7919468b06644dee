#pragma once
// How a command that sends live (play, scan, tone, serve) runs the on-air engine and reports its
// run: further failures as notices while it runs, with -v a line as each call is heard, and at
// the end the one line and exit status of the result.

#include <string_view>

#include "onair/OnAir.h"

namespace tonkarel::cli {

// Prints what a command says while the engine runs.
class TLiveListener : public onair::TOnAirListener {
public:
    // verbose: "on air CALL" and "sent CALL" on standard output as the device reports each call heard.
    explicit TLiveListener(bool verbose = false) : verbose_(verbose) {}
    void Heard(const signal::TTimelineEvent& event) override;
    // The first failure is said at the end, as the result's; later ones as they happen.
    void Failed(std::string_view text, bool first) override;

private:
    bool verbose_;
};

// Runs the engine with Ctrl-C, SIGTERM and SIGHUP as its stop requests, then reports the result:
// returns when all went well; otherwise throws TCommandError with the one line to report and the
// exit status, after the notices (underruns, the calls not sent) that go before it.
void RunLive(onair::TOnAir& engine);

// Runs the engine with those stop requests and gives its result, unreported (see RunLive).
onair::TOnAirResult RunStopped(onair::TOnAir& engine);

// The result's report alone (see RunLive).
void ReportLiveResult(const onair::TOnAirResult& result);

}  // namespace tonkarel::cli
