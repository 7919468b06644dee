// tonkarel-cli scan end to end: the program sends to ALSA's file plugin over null, a device named
// tonkarel_out in an ALSA configuration of the test's own, and the captured bytes are decoded by
// tonkarel-cli decode to see which calls went out, in which order. HOME, the settings and the
// kept position live in the test's own directory. The null device is not paced, so a scan of
// hundreds of calls takes a moment; a stop signal sent as soon as bytes arrive lands mid-range.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RunProgram.h"
#include "support/PrivateAlsaConfig.h"
#include "support/PrivatePulseServer.h"

namespace tonkarel::cli::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* Device = "tonkarel_out";

std::string Call(int number) {
    std::string text = std::to_string(number);
    return std::string(6 - text.size(), '0') + text;
}

std::vector<std::string> Calls(int first, int last) {
    std::vector<std::string> calls;
    for (int number = first; number <= last; ++number) calls.push_back(Call(number));
    return calls;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The `sent = N` of a kept position, or nothing.
std::optional<std::uint64_t> KeptSent(const fs::path& state) {
    for (const std::string& line : Lines(ReadText(state)))
        if (line.starts_with("sent = ")) return std::stoull(line.substr(7));
    return std::nullopt;
}

// What a program printed on a terminal of its own (a pseudo-terminal as its standard error, and as
// its standard output too when asked), and on standard output when that is a file.
struct TTerminalRun {
    int ExitStatus = -1;
    std::string Terminal;
    std::string Stdout;
};

TTerminalRun RunOnTerminal(const std::vector<std::string>& arguments, const fs::path& directory, bool stdoutToo) {
    TTerminalRun run;
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return run;
    }
    const fs::path out = directory / "stdout.txt";
    std::vector<std::string> words{TONKAREL_CLI_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int input = ::open("/dev/null", O_RDONLY);
        const int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (input < 0 || file < 0 || ::chdir(directory.c_str()) != 0) ::_exit(127);
        ::dup2(input, 0);
        ::dup2(stdoutToo ? slave : file, 1);
        ::dup2(slave, 2);
        ::close(master);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(slave);
    char buffer[4096];
    // Read until the program, the last holder of the terminal, has closed it.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        run.Terminal.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    int status = 0;
    ::waitpid(child, &status, 0);
    run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.Stdout = ReadText(out);
    return run;
}

class ScanCommand : public ::testing::Test {
protected:
    void SetUp() override {
        tonkarel::test::UseNoSoundServer();
        ::setenv("HOME", home_.Path().c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home_.Path() / "state").c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        UseCapture("out.raw");
    }

    // tonkarel_out writes to this file of the test's directory from now on.
    void UseCapture(const std::string& name) {
        captured_ = home_.Path() / name;
        tonkarel::test::TPrivateAlsaConfig alsa(home_.Path());
        alsa.AddFileDevice(Device, captured_);
        alsa.Apply();
    }

    fs::path State() const { return home_.Path() / "state" / "tonkarel" / "scan.state"; }

    TProgramRun Cli(std::vector<std::string> arguments) const {
        TRunOptions options;
        options.WorkingDirectory = home_.Path();
        return RunProgram(TONKAREL_CLI_PATH, arguments, options);
    }

    // The calls the receiver hears in the capture, in order.
    std::vector<std::string> Heard() const {
        const TProgramRun decoded = Cli({"decode", "--rate", "22025", captured_.string()});
        EXPECT_EQ(decoded.ExitStatus, 0) << decoded.Stderr;
        std::vector<std::string> calls;
        for (const std::string& line : Lines(decoded.Stdout)) calls.push_back(line.substr(line.find(' ') + 1));
        return calls;
    }

    // Runs scan, sends SIGINT once the position kept says a few calls are done, and waits for the end.
    TProgramRun ScanStopped(const std::vector<std::string>& arguments) const {
        TRunOptions options;
        options.WorkingDirectory = home_.Path();
        TRunningProgram program(TONKAREL_CLI_PATH, arguments, options);
        while (!program.HasEnded()) {
            if (KeptSent(State()).value_or(0) >= 3) {
                program.Signal(SIGINT);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return program.Wait();
    }

    TScratchDirectory home_;
    fs::path captured_;
};

// "sent CALL N/TOTAL" for each call, N counting from `done` + 1.
std::vector<std::string> SentLines(const std::vector<std::string>& calls, std::size_t done, std::size_t total) {
    std::vector<std::string> lines;
    for (const std::string& call : calls)
        lines.push_back("sent " + call + " " + std::to_string(++done) + "/" + std::to_string(total));
    return lines;
}

TEST_F(ScanCommand, SendsTheRangeInOrderWithAStepRepeatsOrTheSiblings) {
    struct TRow {
        std::vector<std::string> Arguments;
        std::vector<std::string> Sent;
    };
    const std::vector<TRow> rows{
        {{"123450", "123453"}, Calls(123450, 123453)},
        {{"000000", "000020", "--step", "7"}, {"000000", "000007", "000014"}},
        {{"999997", "999999", "--repeat", "2"}, {"999997", "999997", "999998", "999998", "999999", "999999"}},
        {{"555555", "555555"}, {"555555"}},
        {{"--siblings", "123456"}, Calls(123450, 123459)},
        {{"--siblings", "000009", "--repeat", "2", "--amplitude", "60"},
         {"000000", "000000", "000001", "000001", "000002", "000002", "000003", "000003", "000004", "000004",
          "000005", "000005", "000006", "000006", "000007", "000007", "000008", "000008", "000009", "000009"}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Arguments.front() + " " + row.Arguments[1]);
        fs::remove(captured_);
        std::vector<std::string> arguments{"scan", "--device", Device};
        arguments.insert(arguments.end(), row.Arguments.begin(), row.Arguments.end());
        const TProgramRun run = Cli(arguments);
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(run.Stderr, "");
        // Off a terminal, a line per call as it has been completely on air.
        EXPECT_EQ(Lines(run.Stdout), SentLines(row.Sent, 0, row.Sent.size()));
        EXPECT_EQ(Heard(), row.Sent);
        EXPECT_FALSE(fs::exists(State())) << "a finished scan keeps no position";
    }
}

// Stopped mid-range, the scan finishes the call it is sending, names it as the last call completely
// on air and keeps the position; resumed, it sends from the call after it to the end. Together the
// two captures hold every call exactly once.
TEST_F(ScanCommand, StopThenResumeGoesOnRightAfterTheLastCallCompletelySent) {
    const std::vector<std::string> all = Calls(0, 249);
    const TProgramRun stopped = ScanStopped({"scan", "--device", Device, "000000", "000249"});
    ASSERT_EQ(stopped.ExitStatus, 0) << stopped.Stderr;
    // The call being sent when the signal came is finished: none is cut short, so none is named.
    const std::vector<std::string> said = Lines(stopped.Stderr);
    ASSERT_EQ(said.size(), 1u) << stopped.Stderr;
    const std::optional<std::uint64_t> kept = KeptSent(State());
    ASSERT_TRUE(kept) << ReadText(State());
    const std::size_t sent = *kept;
    ASSERT_GE(sent, 3u);
    ASSERT_LT(sent, all.size()) << "the scan finished before the signal";
    EXPECT_EQ(said.back(), "tonkarel-cli: stopped after " + all[sent - 1] + ", the last call completely on air (" +
                               std::to_string(sent) + " of 250); 'tonkarel-cli scan --resume' goes on with " +
                               all[sent]);
    const std::vector<std::string> first(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(sent));
    EXPECT_EQ(Lines(stopped.Stdout), SentLines(first, 0, all.size()));
    EXPECT_EQ(Heard(), first) << "what was heard is not what was said to be sent";

    UseCapture("resumed.raw");
    const TProgramRun resumed = Cli({"scan", "--resume", "--device", Device});
    ASSERT_EQ(resumed.ExitStatus, 0) << resumed.Stderr;
    EXPECT_EQ(resumed.Stderr, "");
    const std::vector<std::string> rest(all.begin() + static_cast<std::ptrdiff_t>(sent), all.end());
    EXPECT_EQ(Lines(resumed.Stdout), SentLines(rest, sent, all.size()));
    EXPECT_EQ(Heard(), rest);
    EXPECT_FALSE(fs::exists(State()));
}

// The device fails mid-range (its file may grow no further): exit 1 with the device's text last, the
// position kept of the last call completely on air, named; --resume sends the rest.
TEST_F(ScanCommand, ADeviceFailingMidRangeKeepsThePositionForResume) {
    const std::vector<std::string> all = Calls(500, 539);
    TRunOptions options;
    options.WorkingDirectory = home_.Path();
    options.FileSizeLimit = 200'000;  // about 11 calls
    const TProgramRun failed = RunProgram(TONKAREL_CLI_PATH, {"scan", "--device", Device, "000500", "000539"}, options);
    EXPECT_EQ(failed.ExitStatus, 1);
    const std::optional<std::uint64_t> kept = KeptSent(State());
    ASSERT_TRUE(kept) << failed.Stderr;
    const std::size_t sent = *kept;
    ASSERT_GT(sent, 0u) << failed.Stderr;
    ASSERT_LT(sent, all.size()) << failed.Stderr;
    EXPECT_EQ(Lines(failed.Stdout),
              SentLines({all.begin(), all.begin() + static_cast<std::ptrdiff_t>(sent)}, 0, all.size()));
    EXPECT_NE(failed.Stderr.find("tonkarel-cli: stopped after " + all[sent - 1] +
                                 ", the last call completely on air (" + std::to_string(sent) + " of 40)"),
              std::string::npos)
        << failed.Stderr;
    // The file holds those calls in order, give or take the one at the edge: ALSA's file plugin writes
    // its file apart from what its null device reports played, and here the writing failed.
    const std::vector<std::string> heard = Heard();
    ASSERT_GE(heard.size() + 1, sent);
    ASSERT_LE(heard.size(), sent + 1);
    EXPECT_TRUE(std::equal(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(heard.size()), heard.begin()));

    UseCapture("resumed.raw");
    const TProgramRun resumed = Cli({"scan", "--resume", "--device", Device});
    ASSERT_EQ(resumed.ExitStatus, 0) << resumed.Stderr;
    EXPECT_EQ(Heard(), std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(sent), all.end()));
    EXPECT_FALSE(fs::exists(State()));
}

// On a terminal, standard error shows a bar redrawn in place (never a line per call), ending with
// everything sent; the lines per call go to standard output unless that is the terminal too.
TEST_F(ScanCommand, OnATerminalABarIsRedrawnInPlaceAndTheLinesGoOnlyOffIt) {
    for (const bool stdoutToo : {false, true}) {
        SCOPED_TRACE(stdoutToo ? "both on the terminal" : "standard output a file");
        fs::remove(captured_);
        const TTerminalRun run =
            RunOnTerminal({"scan", "--device", Device, "000010", "000012"}, home_.Path(), stdoutToo);
        EXPECT_EQ(run.ExitStatus, 0) << run.Terminal;
        const std::string& bar = run.Terminal;
        for (const std::string& call : Calls(10, 12))
            EXPECT_NE(bar.find("\ron air " + call + "  ["), std::string::npos)
                << call << " never shown on air: " << bar;
        EXPECT_NE(bar.find("]  0/3  "), std::string::npos) << bar;
        EXPECT_NE(bar.find("\ron air ------  [####################]  3/3  "), std::string::npos) << bar;
        EXPECT_NE(bar.find(" ETA 0:00:00"), std::string::npos) << bar;
        // A line before the bar says what is sent; the bar's own line is ended at the end.
        EXPECT_NE(
            bar.find("tonkarel-cli: scanning 000010 to 000012, 3 calls to send, to ALSA device \"tonkarel_out\"\r\n"),
            std::string::npos)
            << bar;
        ASSERT_FALSE(bar.empty());
        EXPECT_EQ(bar.back(), '\n');
        EXPECT_EQ(bar.find("sent 0000"), std::string::npos) << "a line per call on the bar's terminal: " << bar;
        EXPECT_EQ(Lines(run.Stdout), stdoutToo ? std::vector<std::string>{} : SentLines(Calls(10, 12), 0, 3));
        EXPECT_EQ(Heard(), Calls(10, 12));
    }
}

TEST_F(ScanCommand, BadInputIsOneLineAndNothingIsSent) {
    const std::string keptText = "from = 100\nto = 109\nstep = 1\nrepeat = 1\nsent = 3\n";
    struct TRow {
        std::vector<std::string> Arguments;
        std::optional<std::string> Kept;  // the state file before
        std::string Says;                 // a part of the line
    };
    const std::vector<TRow> rows{
        {{"123459", "123450"}, {}, "is after TO"},
        {{"12345", "123450"}, {}, "bad FROM '12345'"},
        {{"123450", "12345x"}, {}, "bad TO '12345x'"},
        {{"123450", "123459", "--step", "0"}, {}, "bad --step '0'"},
        {{"123450", "123459", "--repeat", "0"}, {}, "bad --repeat '0'"},
        {{"123450"}, {}, "needs TO"},
        {{}, {}, "needs FROM and TO"},
        {{"123450", "123459", "123460"}, {}, "123460"},
        {{"123450", "123459", "--amplitude", "15"}, {}, "--amplitude"},
        {{"--siblings", "12345"}, {}, "bad --siblings"},
        {{"--siblings", "123456", "123450", "123459"}, {}, "--siblings"},
        {{"--siblings", "123456", "--step", "2"}, {}, "--step"},
        {{"--resume"}, {}, "no scan to resume"},
        {{"--resume"}, "from = 100\nto = 109\nstep = 1\nrepeat = 1\nsent = 10\n", "sent in full"},
        {{"--resume"}, "from = 100\nto = 109\nstep = 0\nrepeat = 1\nsent = 3\n", "not a scan's position"},
        {{"--resume"}, "from = 100\nto = 109\nrepeat = 1\nsent = 3\n", "no 'step'"},
        {{"--resume", "000000", "000019"}, keptText, "another"},
        {{"--resume", "--repeat", "2"}, keptText, "another"},
        {{"--resume", "--siblings", "000105"}, keptText + "\nrepeat = 2\n", "a second time"},
    };
    for (const TRow& row : rows) {
        std::vector<std::string> arguments{"scan", "--device", Device};
        arguments.insert(arguments.end(), row.Arguments.begin(), row.Arguments.end());
        std::string trace;
        for (const std::string& word : arguments) trace += word + " ";
        SCOPED_TRACE(trace);
        fs::remove(State());
        if (row.Kept) {
            fs::create_directories(State().parent_path());
            std::ofstream(State()) << *row.Kept;
        }
        const TProgramRun run = Cli(arguments);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_EQ(run.Stdout, "");
        EXPECT_EQ(run.Stderr.rfind("tonkarel-cli: ", 0), 0u) << run.Stderr;
        EXPECT_EQ(Lines(run.Stderr).size(), 1u) << run.Stderr;
        EXPECT_NE(run.Stderr.find(row.Says), std::string::npos) << run.Stderr;
        EXPECT_FALSE(fs::exists(captured_)) << "the device was opened";
        if (row.Kept)
            EXPECT_EQ(ReadText(State()), *row.Kept) << "the kept position changed";
        else
            EXPECT_FALSE(fs::exists(State()));
    }
}

// On a paced device (a null sink of a sound server of the test's own), a second Ctrl-C during the
// drain cuts the sound off; the position kept is still that of the last call completely on air.
TEST_F(ScanCommand, SecondStopCutsTheDrainShortAndKeepsThePosition) {
    tonkarel::test::TPrivatePulseServer server;
    ASSERT_TRUE(server.Running()) << server.Problem();
    server.UseForThisProcess();
    TRunOptions options;
    options.WorkingDirectory = home_.Path();
    TRunningProgram program(TONKAREL_CLI_PATH, {"scan", "000000", "000099"}, options);
    // Once the first call has been completely on air.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!program.HasEnded() && std::chrono::steady_clock::now() < giveUp && KeptSent(State()).value_or(0) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(program.HasEnded());
    program.Signal(SIGINT);
    // Apart by more than a repeat of the same request, well within the drain of 0.7 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    program.Signal(SIGINT);
    const TProgramRun run = program.Wait();
    EXPECT_EQ(run.ExitStatus, 128 + SIGINT);
    const std::vector<std::string> said = Lines(run.Stderr);
    ASSERT_GE(said.size(), 2u) << run.Stderr;
    EXPECT_NE(run.Stderr.find("stopped at once"), std::string::npos) << run.Stderr;
    const std::optional<std::uint64_t> kept = KeptSent(State());
    ASSERT_TRUE(kept);
    ASSERT_GT(*kept, 0u);
    const std::vector<std::string> lines = Lines(run.Stdout);
    ASSERT_EQ(lines.size(), *kept) << run.Stdout;
    const std::string last = Call(static_cast<int>(*kept) - 1);
    EXPECT_EQ(lines.back(), "sent " + last + " " + std::to_string(*kept) + "/100");
    EXPECT_NE(run.Stderr.find("stopped after " + last + ", the last call completely on air"), std::string::npos)
        << run.Stderr;
}

}  // namespace
}  // namespace tonkarel::cli::test
