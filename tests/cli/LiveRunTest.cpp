// How a command reports the engine's run: the one line and exit status for each way a run ends.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliError.h"
#include "cli/LiveRun.h"

namespace tonkarel::cli::test {
namespace {

TEST(LiveRun, EachWayARunEndsHasItsLineAndExitStatus) {
    struct TRow {
        const char* Name;
        onair::TOnAirResult Result;
        std::string Line;  // empty: no error
        int ExitStatus;
    };
    // Each row starts from a default result, which stands for a run with everything sent, and sets
    // only the fields that its kind of ending needs.
    auto result = [](auto change) {
        onair::TOnAirResult r;
        change(r);
        return r;
    };
    const TRow rows[] = {
        {"all sent", {}, "", 0},
        {"not started", result([](auto& r) {
             // The unsent call must not show up in the line here: a run that never started reports
             // its failure alone, while a lost device also lists the calls.
             r.NotStarted = true;
             r.Failure = "cannot open the key";
             r.Unsent = {"123456"};
         }),
         "cannot open the key", 1},
        {"the device went away", result([](auto& r) {
             r.DeviceLost = true;
             r.Failure = "the server closed the stream";
             r.Unsent = {"123456", "112233"};
         }),
         "the server closed the stream; the sound server or device went away; 2 calls not sent in full: 123456, "
         "112233",
         1},
        {"a failure", result([](auto& r) { r.Failure = "transmit timeout"; }), "transmit timeout", 1},
        {"a second stop", result([](auto& r) {
             // The exit status follows the shell's convention of 128 plus the signal number, so
             // signal 2 gives 130.
             r.CutOff = true;
             r.StopSignal = 2;
         }),
         "stopped at once by a second stop request; the sound at the device was cut off", 130},
        {"the feed's problem", result([](auto& r) {
             r.FeedProblem = onair::TFeedProblem{"the range ended early", 3};
         }),
         "the range ended early", 3},
        {"a failure before the feed's problem", result([](auto& r) {
             // Both are set to show which one wins: the failure's line and status 1 are expected,
             // not the feed's status 2.
             r.Failure = "transmit timeout";
             r.FeedProblem = onair::TFeedProblem{"skipped 1 bad line", 2};
         }),
         "transmit timeout", 1},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        try {
            // Returning normally is right only for the row with an empty line; any other row fails
            // at the check that follows.
            ReportLiveResult(row.Result);
            EXPECT_EQ(row.Line, "") << "no error";
        } catch (const TCommandError& error) {
            EXPECT_EQ(std::string(error.what()), row.Line);
            EXPECT_EQ(error.ExitStatus, row.ExitStatus);
        }
    }
}

}  // namespace
}  // namespace tonkarel::cli::test
