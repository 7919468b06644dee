// The commands at a terminal of their own, as someone at a shell uses them: Ctrl-C typed there
// (the kernel's SIGINT, not a process's), on a private sound server's null sink, which is paced.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>

#include "SoundServerHome.h"
#include "TerminalProgram.h"

namespace tonkarel::cli::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view CtrlC = "\x03";
// At the start of a line: the end of input.
constexpr std::string_view CtrlD = "\x04";

// The first Ctrl-C drains (about 0.7 s); a second one however soon after it stops the sound at once.
TEST(Terminal, SecondCtrlCSoonAfterTheFirstStopsAtOnce) {
    TSoundServerHome sound;
    TTerminalProgram play({"play", "-v", "123456"}, sound.Home());
    ASSERT_TRUE(play.Started());
    ASSERT_TRUE(play.WaitFor("on air 123456", 30s)) << play.Shown();
    play.Type(CtrlC);
    // Well within the drain, and sooner than a repeat of one request from one process.
    std::this_thread::sleep_for(30ms);
    play.Type(CtrlC);
    EXPECT_EQ(play.Wait(), 128 + SIGINT) << play.Shown();
    EXPECT_NE(play.Shown().find("stopped at once"), std::string::npos) << play.Shown();
}

// Reading calls from the terminal, play says so and how to end; the line before names the sink
// that the default output is.
TEST(Terminal, PlayFromATerminalAsksForCallsAndNamesTheSink) {
    TSoundServerHome sound;
    TTerminalProgram play({"play", "-v"}, sound.Home());
    ASSERT_TRUE(play.Started());
    ASSERT_TRUE(play.WaitFor("type call numbers, one a line; Ctrl-D ends\r\n", 30s)) << play.Shown();
    EXPECT_NE(
        play.Shown().find("playing the calls of standard input, unsigned 8-bit mono at 22025 Hz, to the sound server's "
                          "default output, Transmitter (pulse:transmitter)\r\n"),
        std::string::npos)
        << play.Shown();
    play.Type("123456\n");
    ASSERT_TRUE(play.WaitFor("sent 123456", 30s)) << play.Shown();
    play.Type(CtrlD);
    EXPECT_EQ(play.Wait(), 0) << play.Shown();
}

// A scan on a terminal names the sink as play does, and once its bar is full, one line says it is done.
TEST(Terminal, ScanNamesTheSinkAndEndsWithASummary) {
    TSoundServerHome sound;
    TTerminalProgram scan({"scan", "123450", "123451"}, sound.Home());
    ASSERT_TRUE(scan.Started());
    EXPECT_EQ(scan.Wait(), 0) << scan.Shown();
    EXPECT_NE(scan.Shown().find("tonkarel-cli: scanning 123450 to 123451, 2 calls to send, to the sound server's "
                                "default output, Transmitter (pulse:transmitter)\r\n"),
              std::string::npos)
        << scan.Shown();
    EXPECT_TRUE(scan.Shown().ends_with("tonkarel-cli: scan done: all 2 calls of 123450 to 123451 sent\r\n"))
        << scan.Shown();
}

}  // namespace
}  // namespace tonkarel::cli::test
