// play keeps no key down on any way out it can see, end to end: a real rigctld's dummy rig, or a
// serial port whose modem lines the LD_PRELOAD stand-in answers on a pseudo-terminal, and the
// sound paced by a private PulseAudio null sink. Standard output closed under it, Ctrl-Z and its
// kin, a background job and the terminal, rigctld dying or freezing while keyed, a second user of
// the key, and the count of the lines never read after a stop.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Rigctld.h"
#include "RunProgram.h"
#include "SoundServerHome.h"
#include "StandInPort.h"
#include "TerminalProgram.h"

namespace tonkarel::cli::test {
namespace {

using namespace std::chrono_literals;

enum class TKeyKind { Serial, Rig };

// The key under test and a way to read it back from outside the program.
class TWatchedKey {
public:
    TWatchedKey(TKeyKind kind, const std::filesystem::path& folder) {
        if (kind == TKeyKind::Serial)
            port_ = std::make_unique<keying::test::TStandInPort>(folder / "modem.log");
        else
            rigctld_ = std::make_unique<keying::test::TRigctld>();
    }
    bool Ready() const { return port_ || rigctld_->Port() != 0; }
    std::string Line() const { return port_ ? "serial:" + port_->Device() + ":RTS" : rigctld_->KeyLine(); }
    // Keyed now; nothing when the rig does not answer, or the port's lines never changed.
    std::optional<bool> Keyed() const { return port_ ? port_->Rts() : rigctld_->Ptt(); }
    keying::test::TRigctld& Rigctld() { return *rigctld_; }

private:
    std::unique_ptr<keying::test::TStandInPort> port_;
    std::unique_ptr<keying::test::TRigctld> rigctld_;
};

std::string KindName(TKeyKind kind) { return kind == TKeyKind::Serial ? "serial" : "rig"; }

// Waits, generously, until `done` holds or the program has ended.
template <typename TDone>
bool WaitUntil(TDone done, TRunningProgram* program = nullptr, std::chrono::seconds limit = 20s) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < giveUp) {
        if (done()) return true;
        if (program && program->HasEnded()) return done();
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The process's state letter in /proc ('T' when stopped).
char ProcessState(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

TRunOptions OptionsIn(const TSoundServerHome& sound) {
    TRunOptions options;
    options.WorkingDirectory = sound.Home();
    options.Stdin = "";
    return options;
}

struct TClosedOutputCase {
    const char* Name;
    TKeyKind Kind;
    std::vector<std::string> Command;  // the key line follows --ptt
    const char* FirstLine;
    const char* StopReport;  // on standard error
};

class ClosedOutput : public testing::TestWithParam<TClosedOutputCase> {};

// `play -v --ptt … | head -1`, `scan --ptt … | head -1`: the reader goes after the first line.
// Once died of SIGPIPE keyed.
TEST_P(ClosedOutput, IsAStopThatUnkeys) {
    const TClosedOutputCase& test = GetParam();
    const TSoundServerHome sound;
    ::setenv("XDG_STATE_HOME", (sound.Home() / "state").c_str(), 1);  // scan's position
    TWatchedKey key(test.Kind, sound.Home());
    ASSERT_TRUE(key.Ready()) << "rigctld (libhamlib-utils) could not be started";
    const std::filesystem::path fifo = sound.Home() / "stdout";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    TRunOptions options = OptionsIn(sound);
    options.StdoutFile = fifo;
    std::vector<std::string> arguments = test.Command;
    arguments.insert(arguments.begin() + 1, {"--ptt", key.Line()});
    TRunningProgram program(TONKAREL_CLI_PATH, arguments, options);
    std::string first;
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (first.find('\n') == std::string::npos && std::chrono::steady_clock::now() < giveUp) {
        pollfd wait{reader, POLLIN, 0};
        char c = 0;
        if (::poll(&wait, 1, 100) == 1 && ::read(reader, &c, 1) == 1) first += c;
    }
    ::close(reader);
    ASSERT_EQ(first, std::string(test.FirstLine) + "\n");
    EXPECT_EQ(key.Keyed(), true) << "keyed while the calls go out";
    const TProgramRun run = program.Wait();
    ::unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_NE(run.Stderr.find(test.StopReport), std::string::npos) << run.Stderr;
    EXPECT_EQ(key.Keyed(), false) << "left keyed after its output went away";
}

INSTANTIATE_TEST_SUITE_P(Commands, ClosedOutput,
                         testing::Values(TClosedOutputCase{"playSerial",
                                                           TKeyKind::Serial,
                                                           {"play", "-v", "111111", "222222", "333333"},
                                                           "on air 111111",
                                                           "stopped with"},
                                         TClosedOutputCase{"playRig",
                                                           TKeyKind::Rig,
                                                           {"play", "-v", "111111", "222222", "333333"},
                                                           "on air 111111",
                                                           "stopped with"},
                                         TClosedOutputCase{"scanRig",
                                                           TKeyKind::Rig,
                                                           {"scan", "100000", "100009"},
                                                           "sent 100000 1/10",
                                                           "'tonkarel-cli scan --resume' goes on with"}),
                         [](const auto& info) { return std::string(info.param.Name); });

class SuspendSignal : public testing::TestWithParam<int> {};

// Ctrl-Z, and SIGTTIN and SIGTTOU alike: unkeyed, then stopped; `fg` keys again; then a stop.
TEST_P(SuspendSignal, UnkeysThenStopsAndKeysAgainWhenContinued) {
    const TSoundServerHome sound;
    TWatchedKey key(TKeyKind::Serial, sound.Home());
    TRunningProgram play(TONKAREL_CLI_PATH,
                         {"play", "--ptt", key.Line(), "--txdelay", "300", "--pause-queue", "123456"},
                         OptionsIn(sound));
    ASSERT_TRUE(WaitUntil([&] { return key.Keyed() == true; }, &play)) << "never keyed";
    play.Signal(GetParam());
    ASSERT_TRUE(WaitUntil([&] { return ProcessState(play.Pid()) == 'T'; }, &play)) << "never stopped";
    EXPECT_EQ(key.Keyed(), false) << "stopped with the key down";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(key.Keyed(), false) << "keyed while stopped";
    play.Signal(SIGCONT);
    EXPECT_TRUE(WaitUntil([&] { return key.Keyed() == true; }, &play)) << "not keyed again after fg";
    play.Signal(SIGTERM);
    const TProgramRun run = play.Wait();
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(key.Keyed(), false);
}

INSTANTIATE_TEST_SUITE_P(Signals, SuspendSignal, testing::Values(SIGTSTP, SIGTTIN, SIGTTOU),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// `play --ptt … &` at a shell: what the operator types is not play's to read (the terminal would
// stop it, keyed), until `fg` brings it to the front.
TEST(PlayKeyFaults, ABackgroundJobNeverReadsTheTerminal) {
    const TSoundServerHome sound;
    TWatchedKey key(TKeyKind::Serial, sound.Home());
    TTerminalProgram play({"play", "-v", "--ptt", key.Line()}, sound.Home(), TTerminalProgram::TJob::Background);
    ASSERT_TRUE(play.Started());
    ASSERT_GT(play.ProgramPid(), 0);
    ASSERT_TRUE(WaitUntil([&] { return key.Keyed() == true; })) << "never keyed";
    play.Type("123456\n");
    play.WaitFor("on air 123456", 1500ms);
    EXPECT_NE(ProcessState(play.ProgramPid()), 'T') << "the terminal stopped the background job";
    EXPECT_EQ(play.Shown().find("on air 123456"), std::string::npos) << "read the terminal in the background";
    EXPECT_EQ(key.Keyed(), true);
    play.BringToForeground();
    EXPECT_TRUE(play.WaitFor("sent 123456", 20s)) << play.Shown();
    play.Type("\x04");  // Ctrl-D: the input ends
    EXPECT_EQ(play.Wait(), 0) << play.Shown();
    EXPECT_EQ(key.Keyed(), false);
}

class LostRigctld : public testing::TestWithParam<bool> {};

// rigctld killed (or frozen) while keyed: one line that the transmitter may still be keyed, exit
// 1, soon, and no flood; not the timeout's message minutes later.
TEST_P(LostRigctld, EndsAtOnceWithOneLine) {
    const bool frozen = GetParam();
    const TSoundServerHome sound;
    TWatchedKey key(TKeyKind::Rig, sound.Home());
    ASSERT_TRUE(key.Ready()) << "rigctld (libhamlib-utils) could not be started";
    TRunningProgram play(TONKAREL_CLI_PATH, {"play", "--ptt", key.Line(), "--timeout", "5", "--pause-queue", "123456"},
                         OptionsIn(sound));
    ASSERT_TRUE(WaitUntil([&] { return key.Keyed() == true; }, &play)) << "never keyed";
    const auto lost = std::chrono::steady_clock::now();
    if (frozen)
        key.Rigctld().Freeze();
    else
        key.Rigctld().Kill();
    ASSERT_TRUE(WaitUntil([&] { return play.HasEnded(); }, nullptr, 60s)) << "still running";
    const auto took = std::chrono::steady_clock::now() - lost;
    key.Rigctld().Thaw();
    const TProgramRun run = play.Wait();
    EXPECT_EQ(run.ExitStatus, 1);
    // The held call is named, and then the one failure.
    const std::vector<std::string> lines = Lines(run.Stderr);
    ASSERT_EQ(lines.size(), 2u) << run.Stderr;
    EXPECT_EQ(lines[0], "tonkarel-cli: stopped with 1 call not sent in full: 123456");
    EXPECT_EQ(
        lines[1].rfind("tonkarel-cli: the transmitter may still be keyed: cannot unkey rig model 2 at 127.0.0.1:", 0),
        0u)
        << lines[1];
    // Found by the check of every second, long before the timeout; a frozen rigctld costs a few of
    // hamlib's own timeouts on top.
    EXPECT_LT(took, 20s);
}

INSTANTIATE_TEST_SUITE_P(Ways, LostRigctld, testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "frozen" : "killed"); });

class SecondUser : public testing::TestWithParam<TKeyKind> {};

// `ptt test` during a keyed play: refused naming play, and play's key stays down to its end.
TEST_P(SecondUser, IsRefusedAndTouchesNothing) {
    const TSoundServerHome sound;
    TWatchedKey key(GetParam(), sound.Home());
    ASSERT_TRUE(key.Ready()) << "rigctld (libhamlib-utils) could not be started";
    TRunningProgram play(TONKAREL_CLI_PATH, {"play", "--ptt", key.Line(), "--pause-queue", "123456"}, OptionsIn(sound));
    ASSERT_TRUE(WaitUntil([&] { return key.Keyed() == true; }, &play)) << "never keyed";
    for (const std::vector<std::string>& second :
         {std::vector<std::string>{"ptt", "test", key.Line()},
          std::vector<std::string>{"play", "--ptt", key.Line(), "--once", "123456"}}) {
        const TProgramRun refused = RunProgram(TONKAREL_CLI_PATH, second, OptionsIn(sound));
        EXPECT_NE(refused.ExitStatus, 0);
        const std::vector<std::string> lines = Lines(refused.Stderr);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("the key " + key.Line() + " is in use by process " + std::to_string(play.Pid())),
                  std::string::npos)
            << refused.Stderr;
        EXPECT_EQ(key.Keyed(), true) << second[0] << " touched the key";
    }
    EXPECT_FALSE(play.HasEnded());
    play.Signal(SIGTERM);
    const TProgramRun run = play.Wait();
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(key.Keyed(), false);
}

INSTANTIATE_TEST_SUITE_P(Keys, SecondUser, testing::Values(TKeyKind::Serial, TKeyKind::Rig),
                         [](const auto& info) { return KindName(info.param); });

// A sound device that cannot be opened: the key never goes down, not even for a moment.
TEST(PlayKeyFaults, ADeviceThatFailsToOpenKeysNothing) {
    const TSoundServerHome sound;
    TWatchedKey key(TKeyKind::Serial, sound.Home());
    const TProgramRun run =
        RunProgram(TONKAREL_CLI_PATH, {"play", "--ptt", key.Line(), "--device", "pulse:nosuchsink", "--once", "123456"},
                   OptionsIn(sound));
    EXPECT_EQ(run.ExitStatus, 1) << run.Stderr;
    ASSERT_TRUE(key.Keyed().has_value()) << "the port was never opened";
    EXPECT_EQ(key.Keyed(), false);
    // The port stands raised after its open until the key drives it to "not keyed"; from then on
    // RTS never rises.
    const auto changes = keying::test::TStandInPort::Changes(sound.Home() / "modem.log");
    const auto unkeyed = std::find_if(changes.begin(), changes.end(), [](const auto& change) { return !change.Rts; });
    ASSERT_NE(unkeyed, changes.end());
    for (auto change = unkeyed; change != changes.end(); ++change)
        EXPECT_FALSE(change->Rts) << "keyed at " << change->AtMs << " ms";
}

// 100,000 calls piped in, Ctrl-C after the first: every line is accounted for, sent, not sent in
// full, or never read.
TEST(PlayKeyFaults, AStopCountsTheLinesNeverRead) {
    const TSoundServerHome sound;
    constexpr int Count = 100000;
    std::string input;
    for (int i = 0; i < Count; ++i) input += std::to_string(100000 + i) + "\n";
    TRunOptions options = OptionsIn(sound);
    options.Stdin = input;
    TRunningProgram play(TONKAREL_CLI_PATH, {"play", "-v"}, options);
    const std::filesystem::path out = sound.Home() / "out";
    std::this_thread::sleep_for(3s);
    play.Signal(SIGINT);
    const TProgramRun run = play.Wait();
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    std::size_t sent = 0;
    for (const std::string& line : Lines(run.Stdout)) sent += line.starts_with("sent ") ? 1 : 0;
    // "stopped with N calls not sent in full: 100000, ...; M more lines of standard input not read"
    const std::string stopped = "stopped with ";
    const std::string notRead = " more lines of standard input not read";
    const auto at = run.Stderr.find(stopped);
    const auto unreadEnd = run.Stderr.find(notRead);
    ASSERT_NE(at, std::string::npos) << run.Stderr.substr(0, 300);
    ASSERT_NE(unreadEnd, std::string::npos) << run.Stderr.substr(0, 300);
    const auto unreadStart = run.Stderr.rfind("; ", unreadEnd);
    ASSERT_NE(unreadStart, std::string::npos);
    const std::size_t unsent = std::stoul(run.Stderr.substr(at + stopped.size()));
    const std::size_t unread = std::stoul(run.Stderr.substr(unreadStart + 2, unreadEnd - unreadStart - 2));
    EXPECT_GT(unread, 90000u);
    EXPECT_EQ(sent + unsent + unread, static_cast<std::size_t>(Count));
}

}  // namespace
}  // namespace tonkarel::cli::test
