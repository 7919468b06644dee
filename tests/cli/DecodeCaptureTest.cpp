// decode --capture as a user runs it: listening on a sink's monitor of a sound server of the test's
// own while play sends to that sink, listening on a named ALSA device of a private configuration
// fed from a file, Ctrl-C ending it with status 0, a server that goes away, inputs that cannot be
// opened (status 1) and options that contradict each other (status 2).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RunProgram.h"
#include "support/PrivateAlsaConfig.h"
#include "support/PrivatePulseServer.h"

namespace tonkarel::cli::test {
namespace {

using namespace std::chrono_literals;
using TWallClock = std::chrono::system_clock;

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// How many record streams the server (PULSE_SERVER) has: a listener counts once it is listening.
std::size_t RecordStreams() {
    const TProgramRun listed = RunProgram("/usr/bin/pactl", {"list", "short", "source-outputs"}, {});
    return listed.ExitStatus == 0 ? Lines(listed.Stdout).size() : 0;
}

// decode --capture in the background, its standard output in a file that can be read meanwhile.
class TListener {
public:
    TListener(const TScratchDirectory& directory, const std::string& name, std::vector<std::string> arguments)
        : output_(directory.Path() / (name + ".out")) {
        TRunOptions options;
        options.WorkingDirectory = directory.Path();
        options.StdoutFile = output_;
        arguments.insert(arguments.begin(), "decode");
        program_ = std::make_unique<TRunningProgram>(TONKAREL_CLI_PATH, arguments, options);
    }
    std::vector<std::string> Heard() const { return Lines(ReadText(output_)); }
    bool HearsAtLeast(std::size_t lines, std::chrono::milliseconds limit) const {
        return WaitFor([&] { return Heard().size() >= lines; }, limit);
    }
    TRunningProgram& Program() { return *program_; }
    // Ctrl-C, and what it printed until it ended.
    TProgramRun Stop() {
        program_->Signal(SIGINT);
        TProgramRun run = program_->Wait();
        run.Stdout = ReadText(output_);
        return run;
    }

private:
    std::filesystem::path output_;
    std::unique_ptr<TRunningProgram> program_;
};

// "2026-12-18T16:04:40.584Z" as a point in time.
TWallClock::time_point FromUtcText(const std::string& text) {
    std::tm utc{};
    int milliseconds = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &utc.tm_year, &utc.tm_mon, &utc.tm_mday,
                          &utc.tm_hour, &utc.tm_min, &utc.tm_sec, &milliseconds),
              7)
        << text;
    EXPECT_EQ(text.size(), 24U) << text;
    utc.tm_year -= 1900;
    utc.tm_mon -= 1;
    return TWallClock::from_time_t(timegm(&utc)) + std::chrono::milliseconds(milliseconds);
}

std::vector<std::string> Numbers(const std::vector<std::string>& lines) {
    std::vector<std::string> numbers;
    for (const auto& line : lines) numbers.push_back(line.substr(line.find(' ') + 1));
    return numbers;
}

// What play sends to a sink is heard on that sink's monitor, each call as it is heard, stamped with
// the wall clock while it was on air; --json --once on a second listener at the same time.
TEST(DecodeCapture, WhatPlaySendsToASinkIsHeardOnItsMonitor) {
    tonkarel::test::TPrivatePulseServer server;
    ASSERT_TRUE(server.Running()) << server.Problem();
    server.UseForThisProcess();
    TScratchDirectory directory;
    TListener lines(directory, "lines", {"--capture", "pulse:transmitter.monitor"});
    TListener json(directory, "json", {"--capture", "Transmitter", "--json", "--once"});
    ASSERT_TRUE(WaitFor([] { return RecordStreams() == 2; }, 5s)) << "the listeners do not listen";

    const std::vector<std::string> calls{"123456", "989898", "000000", "000000"};
    std::vector<std::string> arguments{"play", "--device", "pulse:transmitter", "--once"};
    arguments.insert(arguments.end(), calls.begin(), calls.end());
    const auto playStarted = TWallClock::now();
    const TProgramRun played = Cli(arguments, directory);
    const auto playEnded = TWallClock::now();
    ASSERT_EQ(played.ExitStatus, 0) << played.Stderr;

    EXPECT_TRUE(lines.HearsAtLeast(calls.size(), 3s));
    const TProgramRun heard = lines.Stop();
    EXPECT_EQ(heard.ExitStatus, 0) << heard.Stderr;
    EXPECT_EQ(heard.Stderr, "");
    const auto heardLines = Lines(heard.Stdout);
    EXPECT_EQ(Numbers(heardLines), calls) << heard.Stdout;
    TWallClock::time_point before = playStarted;
    for (const auto& line : heardLines) {
        const auto at = FromUtcText(line.substr(0, line.find(' ')));
        EXPECT_GE(at, before) << line;
        EXPECT_LE(at, playEnded) << line;
        before = at;
    }

    EXPECT_TRUE(json.HearsAtLeast(3, 3s));
    const TProgramRun folded = json.Stop();
    EXPECT_EQ(folded.ExitStatus, 0) << folded.Stderr;
    std::vector<std::string> foldedNumbers;
    for (const auto& line : Lines(folded.Stdout)) {
        const auto object = nlohmann::json::parse(line);
        foldedNumbers.push_back(object["call"]);
        EXPECT_GE(FromUtcText(object["time"]), playStarted) << line;
        EXPECT_EQ(object["tones"].size(), 6U) << line;
    }
    EXPECT_EQ(foldedNumbers, (std::vector<std::string>{"123456", "989898", "000000"}));
}

// A named ALSA capture device of the test's own: the file plugin reads a rendered stream as its
// input (over null, so not paced), through plug, which converts it to what decode asks for.
TEST(DecodeCapture, AnAlsaInputDeviceIsHeard) {
    TScratchDirectory directory;
    const std::vector<std::string> calls{"111111", "121212", "121212", "654321"};
    std::vector<std::string> render{"render", "-o", "in.raw"};
    render.insert(render.end(), calls.begin(), calls.end());
    const TProgramRun rendered = Cli(render, directory);
    ASSERT_EQ(rendered.ExitStatus, 0) << rendered.Stderr;
    {
        // Once its input file is read, the file plugin hands out what its ring last held, over and
        // over: let that be silence.
        std::ofstream in(directory.Path() / "in.raw", std::ios::app | std::ios::binary);
        in << std::string(3 * 22025, '\x80');
    }
    tonkarel::test::UseNoSoundServer();
    tonkarel::test::TPrivateAlsaConfig alsa(directory.Path());
    alsa.AddDevice("tonkarel_in", "type plug slave { pcm { type file slave.pcm \"null\" file \"/dev/null\" infile \"" +
                                      (directory.Path() / "in.raw").string() +
                                      "\" format \"raw\" } format U8 rate 22025 channels 1 }");
    alsa.Apply();

    TListener listener(directory, "alsa", {"--capture", "tonkarel_in"});
    EXPECT_TRUE(listener.HearsAtLeast(calls.size(), 10s));
    const TProgramRun heard = listener.Stop();
    EXPECT_EQ(heard.ExitStatus, 0) << heard.Stderr;
    EXPECT_EQ(Numbers(Lines(heard.Stdout)), calls) << heard.Stdout;
}

TEST(DecodeCapture, AServerThatGoesAwayEndsListeningWithOneLineAndStatusOne) {
    tonkarel::test::TPrivatePulseServer server;
    ASSERT_TRUE(server.Running()) << server.Problem();
    server.UseForThisProcess();
    TScratchDirectory directory;
    TListener listener(directory, "gone", {"--capture"});
    ASSERT_TRUE(WaitFor([] { return RecordStreams() == 1; }, 5s)) << "the listener does not listen";
    server.Kill();
    ASSERT_TRUE(WaitFor([&] { return listener.Program().HasEnded(); }, 2s)) << "still listening after the server went";
    const TProgramRun run = listener.Program().Wait();
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(Lines(run.Stderr).size(), 1U) << run.Stderr;
    EXPECT_NE(run.Stderr.find("went away"), std::string::npos) << run.Stderr;
}

// Inputs that cannot be opened (status 1) and option values that name none or contradict each
// other (status 2): one line naming what is wrong, nothing on standard output. devices --input
// lists the monitors with the server's default marked.
TEST(DecodeCapture, UnopenableInputsAndContradictionsAreOneLine) {
    tonkarel::test::TPrivatePulseServer server({{"transmitter", "Transmitter"}, {"speakers", "Desk speakers"}});
    ASSERT_TRUE(server.Running()) << server.Problem();
    server.UseForThisProcess();
    TScratchDirectory directory;
    tonkarel::test::TPrivateAlsaConfig alsa(directory.Path());
    alsa.Apply();

    const TProgramRun listed = Cli({"devices", "--input"}, directory);
    EXPECT_EQ(listed.ExitStatus, 0) << listed.Stderr;
    const auto inputs = Lines(listed.Stdout);
    ASSERT_EQ(inputs.size(), 2U) << listed.Stdout;
    EXPECT_NE(inputs[0].find("pulse:transmitter.monitor"), std::string::npos) << inputs[0];
    EXPECT_NE(inputs[0].find("Monitor of Transmitter"), std::string::npos) << inputs[0];
    EXPECT_NE(inputs[0].find("(default)"), std::string::npos) << inputs[0];
    EXPECT_NE(inputs[1].find("pulse:speakers.monitor"), std::string::npos) << inputs[1];
    EXPECT_EQ(inputs[1].find("(default)"), std::string::npos) << inputs[1];

    struct TCase {
        std::vector<std::string> Arguments;
        int Status;
        std::string Named;
    };
    const std::vector<TCase> cases{
        {{"--capture", "pulse:nosuch"}, 1, "no source \"nosuch\""},
        {{"--capture", "alsa:nosuch"}, 1, "nosuch"},
        {{"--capture", "7"}, 1, "input number 7"},
        {{"--capture", "Monitor"}, 2, "several inputs"},
        {{"--capture", "--rate", "1000"}, 2, "--rate"},
        {{"calls.wav", "--capture"}, 2, "calls.wav"},
        {{"--capture", "pulse:transmitter.monitor", "-"}, 2, "--capture"},
    };
    for (const auto& [arguments, status, named] : cases) {
        std::vector<std::string> command{"decode"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const TProgramRun run = Cli(command, directory);
        EXPECT_EQ(run.ExitStatus, status) << arguments.front() << " " << arguments.back();
        EXPECT_EQ(run.Stdout, "") << arguments.back();
        EXPECT_EQ(Lines(run.Stderr).size(), 1U) << run.Stderr;
        EXPECT_NE(run.Stderr.find(named), std::string::npos) << run.Stderr;
    }

    server.Kill();
    const TProgramRun noServer = Cli({"decode", "--capture", "pulse:transmitter.monitor"}, directory);
    EXPECT_EQ(noServer.ExitStatus, 1);
    EXPECT_EQ(Lines(noServer.Stderr).size(), 1U) << noServer.Stderr;
    EXPECT_NE(noServer.Stderr.find("no sound server answers"), std::string::npos) << noServer.Stderr;
}

}  // namespace
}  // namespace tonkarel::cli::test
