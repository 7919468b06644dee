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

}  // namespace
}  // namespace tonkarel::cli::test
