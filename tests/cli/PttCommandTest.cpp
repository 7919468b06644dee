// tonkarel-cli ptt test against a real rigctld (hamlib's dummy rig), and its failures.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "Rigctld.h"
#include "RunProgram.h"

namespace tonkarel::cli::test {
namespace {

// Needs a real rigctld: a port of 0 means it did not start, and the test stops there. The whole of
// standard output is compared, so the three reports must also come in this order.
TEST(PttCommand, KeysTheRigForASecondAndReadsItBack) {
    keying::test::TRigctld rigctld;
    ASSERT_NE(rigctld.Port(), 0) << "rigctld (libhamlib-utils) could not be started";
    TScratchDirectory folder;
    const TProgramRun run = RunProgram(TONKAREL_CLI_PATH, {"ptt", "test", rigctld.KeyLine()}, RunOptionsIn(folder));
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(run.Stdout, "opened " + rigctld.KeyLine() +
                              ", not keyed; the rig reports PTT off\n"
                              "keyed; the rig reports PTT on\n"
                              "unkeyed after 1 s; the rig reports PTT off\n");
    EXPECT_EQ(rigctld.Ptt(), false);
}

// The status separates the two failures: 1 when a well-formed key line names a device that cannot
// be opened, 2 when the line itself cannot be used.
TEST(PttCommand, FailureGivesCauseAndFixWithStatus1AndABadLineStatus2) {
    TScratchDirectory folder;
    TProgramRun run =
        RunProgram(TONKAREL_CLI_PATH, {"ptt", "test", "serial:/dev/ttyNOTHERE7:RTS"}, RunOptionsIn(folder));
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Stderr,
              "tonkarel-cli: cannot open serial port /dev/ttyNOTHERE7: No such file or directory; "
              "check the name; is the device plugged in?\n");
    // The complaint is about the name CTS, so the expected text does not depend on this machine
    // having a ttyS0.
    run = RunProgram(TONKAREL_CLI_PATH, {"ptt", "test", "serial:/dev/ttyS0:CTS"}, RunOptionsIn(folder));
    EXPECT_EQ(run.ExitStatus, 2);
    EXPECT_EQ(run.Stderr,
              "tonkarel-cli: bad key line 'serial:/dev/ttyS0:CTS': serial line 'CTS' is not RTS, DTR, "
              "-RTS or -DTR\n");
}

TEST(PttCommand, WithoutALineTestsThePttSetting) {
    TScratchDirectory folder;
    // Set before the run because the child inherits this process's environment. It is removed
    // before the checks, so it does not reach later tests.
    setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1);
    std::filesystem::create_directories(folder.Path() / "tonkarel");
    // The temporary stream is closed at the end of this statement, so the setting is on disk
    // before the program starts.
    std::ofstream(folder.Path() / "tonkarel" / "tonkarel.conf") << "ptt = vox\n";
    const TProgramRun run = RunProgram(TONKAREL_CLI_PATH, {"ptt", "test"}, RunOptionsIn(folder));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(run.Stdout, "vox: nothing to key (the lead-in is still sent before the first call)\n");
}

}  // namespace
}  // namespace tonkarel::cli::test
