// tonkarel-cli ptt test against a real rigctld (hamlib's dummy rig), and its failures.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "RunProgram.h"
#include "Rigctld.h"

namespace tonkarel::cli::test {
namespace {

TRunOptions Options(const TScratchDirectory& folder)
{
    TRunOptions options;
    options.WorkingDirectory = folder.Path();
    return options;
}

TEST(PttCommand, KeysTheRigForASecondAndReadsItBack)
{
    keying::test::TRigctld rigctld;
    ASSERT_NE(rigctld.Port(), 0) << "rigctld (libhamlib-utils) could not be started";
    TScratchDirectory folder;
    const TProgramRun run = RunProgram(TONKAREL_CLI_PATH, {"ptt", "test", rigctld.KeyLine()}, Options(folder));
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(run.Stdout, "opened " + rigctld.KeyLine() +
                              ", not keyed; the rig reports PTT off\n"
                              "keyed; the rig reports PTT on\n"
                              "unkeyed after 1 s; the rig reports PTT off\n");
    EXPECT_EQ(rigctld.Ptt(), false);
}

TEST(PttCommand, FailureGivesCauseAndFixWithStatus1AndABadLineStatus2)
{
    TScratchDirectory folder;
    TProgramRun run = RunProgram(TONKAREL_CLI_PATH, {"ptt", "test", "serial:/dev/ttyNOTHERE7:RTS"}, Options(folder));
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Stderr, "tonkarel-cli: cannot open serial port /dev/ttyNOTHERE7: No such file or directory; "
                          "check the name; is the device plugged in?\n");
    run = RunProgram(TONKAREL_CLI_PATH, {"ptt", "test", "serial:/dev/ttyS0:CTS"}, Options(folder));
    EXPECT_EQ(run.ExitStatus, 2);
    EXPECT_EQ(run.Stderr, "tonkarel-cli: bad key line 'serial:/dev/ttyS0:CTS': serial line 'CTS' is not RTS, DTR, "
                          "-RTS or -DTR\n");
}

TEST(PttCommand, WithoutALineTestsThePttSetting)
{
    TScratchDirectory folder;
    setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1);
    std::filesystem::create_directories(folder.Path() / "tonkarel");
    std::ofstream(folder.Path() / "tonkarel" / "tonkarel.conf") << "ptt = vox\n";
    const TProgramRun run = RunProgram(TONKAREL_CLI_PATH, {"ptt", "test"}, Options(folder));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(run.Stdout, "vox: nothing to key (the lead-in is still sent before the first call)\n");
}

// play keys a real rigctld's dummy rig around the call: PTT on while playing, off once it ends.
// ALSA's file plugin over null (a .asoundrc in a temporary HOME) is not paced, so playing takes a
// few tenths of a second; the test asks rigctld for the PTT all the while.
TEST(PlayKeying, RigIsKeyedWhilePlayingAndUnkeyedAfter)
{
    keying::test::TRigctld rigctld;
    ASSERT_NE(rigctld.Port(), 0) << "rigctld (libhamlib-utils) could not be started";
    TScratchDirectory home;
    const std::filesystem::path captured = home.Path() / "out.raw";
    std::ofstream(home.Path() / ".asoundrc") << "pcm.!default { type file slave.pcm \"null\" file \"" << captured.string()
                                               << "\" format \"raw\" }\n";
    const char* savedHome = std::getenv("HOME");
    const std::string homeBefore = savedHome ? savedHome : "";
    setenv("HOME", home.Path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    TRunOptions options = Options(home);
    options.Stdin = "";
    ASSERT_EQ(rigctld.Ptt(), false);
    TRunningProgram play(TONKAREL_CLI_PATH,
                         {"play", "--ptt", rigctld.KeyLine(), "--txdelay", "300", "--txtail", "200", "--once", "123456"},
                         options);
    bool seenOn = false;
    while (!play.HasEnded())
        seenOn = seenOn || rigctld.Ptt() == true;
    const TProgramRun run = play.Wait();
    savedHome ? setenv("HOME", homeBefore.c_str(), 1) : unsetenv("HOME");
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_TRUE(seenOn) << "rigctld never reported PTT on while play ran";
    EXPECT_EQ(rigctld.Ptt(), false) << "left keyed";
    EXPECT_GT(std::filesystem::file_size(captured), 0u);
}

// A HOME of its own whose default ALSA device is the file plugin over null, for one test.
class TPlayHome {
public:
    TPlayHome()
    {
        std::ofstream(home_.Path() / ".asoundrc") << "pcm.!default { type file slave.pcm \"null\" file \""
                                                  << Captured().string() << "\" format \"raw\" }\n";
        if (const char* saved = std::getenv("HOME"))
            saved_ = saved;
        setenv("HOME", home_.Path().c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
    }
    ~TPlayHome() { saved_ ? setenv("HOME", saved_->c_str(), 1) : unsetenv("HOME"); }
    std::filesystem::path Captured() const { return home_.Path() / "out.raw"; }
    TRunOptions Options() const
    {
        TRunOptions options;
        options.WorkingDirectory = home_.Path();
        options.Stdin = "";
        return options;
    }

private:
    TScratchDirectory home_;
    std::optional<std::string> saved_;
};

// Ends the test's wait for rigctld to report PTT on, or gives up after two seconds.
bool WaitForPtt(const keying::test::TRigctld& rigctld, TRunningProgram& program)
{
    for (int i = 0; i < 400 && !program.HasEnded(); ++i) {
        if (rigctld.Ptt() == true)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(PlayKeying, SigtermUnkeysAfterTheDrain)
{
    keying::test::TRigctld rigctld;
    ASSERT_NE(rigctld.Port(), 0) << "rigctld (libhamlib-utils) could not be started";
    const TPlayHome home;
    // The queue is held back, so only a signal ends playing.
    TRunningProgram play(TONKAREL_CLI_PATH, {"play", "--ptt", rigctld.KeyLine(), "--pause-queue", "123456"},
                         home.Options());
    ASSERT_TRUE(WaitForPtt(rigctld, play));
    play.Signal(SIGTERM);
    const TProgramRun run = play.Wait();
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(rigctld.Ptt(), false) << "left keyed after SIGTERM";
}

TEST(PlayKeying, TimeoutUnkeysAndStopsWithStatus1)
{
    keying::test::TRigctld rigctld;
    ASSERT_NE(rigctld.Port(), 0) << "rigctld (libhamlib-utils) could not be started";
    const TPlayHome home;
    const TProgramRun run = RunProgram(
        TONKAREL_CLI_PATH, {"play", "--ptt", rigctld.KeyLine(), "--timeout", "1", "--pause-queue", "123456"},
        home.Options());
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_NE(run.Stderr.find("transmit timeout: keyed for 1 s without a break; unkeyed and stopped"), std::string::npos)
        << run.Stderr;
    EXPECT_EQ(rigctld.Ptt(), false);
}

TEST(PlayKeying, AKeyThatCannotBeOpenedSendsNothing)
{
    TScratchDirectory home;
    const std::filesystem::path captured = home.Path() / "out.raw";
    std::ofstream(home.Path() / ".asoundrc") << "pcm.!default { type file slave.pcm \"null\" file \"" << captured.string()
                                               << "\" format \"raw\" }\n";
    const char* savedHome = std::getenv("HOME");
    const std::string homeBefore = savedHome ? savedHome : "";
    setenv("HOME", home.Path().c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    const TProgramRun run =
        RunProgram(TONKAREL_CLI_PATH, {"play", "--ptt", "serial:/dev/ttyNOTHERE5:RTS", "--once", "123456"}, Options(home));
    savedHome ? setenv("HOME", homeBefore.c_str(), 1) : unsetenv("HOME");
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Stderr, "tonkarel-cli: cannot open serial port /dev/ttyNOTHERE5: No such file or directory; check "
                          "the name; is the device plugged in?\n");
    EXPECT_FALSE(std::filesystem::exists(captured)) << "the sound device was opened";
}

}  // namespace
}  // namespace tonkarel::cli::test
