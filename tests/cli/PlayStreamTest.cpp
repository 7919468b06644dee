// What play sends, byte for byte on ALSA's file plugin: the generator's stream in whole buffers,
// the calls of its arguments and standard input in order, and what -v says about them.

#include "PlayFixture.h"

namespace tonkarel::cli::test {
namespace {

TEST_F(PlayCommand, OnceWritesTheGeneratorsStreamInWholeBuffers) {
    struct TRow {
        std::vector<std::string> Calls;
        std::string Amplitude;
    };
    const std::vector<TRow> rows{
        {{"123456", "112233", "000000"}, "100"},
        {{"989898"}, "1"},
        {{"111111", "121212"}, "120"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Calls.front() + " at amplitude " + row.Amplitude);
        fs::remove(Captured());
        std::vector<std::string> arguments{"play", "--device", Device, "--once", "--amplitude", row.Amplitude};
        arguments.insert(arguments.end(), row.Calls.begin(), row.Calls.end());
        const TProgramRun run = Cli(arguments);
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(run.Stderr, "");
        ExpectOnceStream(ReadBytes(Captured()), row.Calls, static_cast<std::uint8_t>(std::stoi(row.Amplitude)));
    }
}

TEST_F(PlayCommand, LongRunLosesAndRepeatsNothingAtAnyBufferBoundary) {
    std::mt19937 draw(20261218);
    std::uniform_int_distribution<int> number(0, 999999);
    std::vector<std::string> calls(5000);
    for (auto& call : calls) {
        call = std::to_string(number(draw));
        call.insert(0, 6 - call.size(), '0');
    }
    std::vector<std::string> arguments{"play", "--device", Device, "--once"};
    arguments.insert(arguments.end(), calls.begin(), calls.end());
    const TProgramRun run = Cli(arguments);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Stderr, "");
    ExpectOnceStream(ReadBytes(Captured()), calls);
}

TEST_F(PlayCommand, CallsFromStandardInputArriveOnceInOrderAndBadLinesAreSkipped) {
    const std::string input = "123456\n  112233 \r\n\n12x456\n" + std::string(300, '7') + "\n999999";
    const std::vector<std::string> calls{"555555", "123456", "112233", "999999"};
    const std::vector<std::string> reports{
        "tonkarel-cli: standard input line 4: bad call number '12x456': character 3 ('x') is not a decimal digit; "
        "skipped",
        "tonkarel-cli: standard input line 5: longer than 256 characters, not a call number; skipped",
        "tonkarel-cli: skipped 2 bad lines of standard input",
    };
    // Read while playing, lines may come after idle groups; read first (--once), the stream is exact.
    for (const bool once : {false, true}) {
        SCOPED_TRACE(once ? "--once" : "read while playing");
        fs::remove(Captured());
        std::vector<std::string> arguments{"play", "--device", Device, "555555"};
        if (once) arguments.push_back("--once");
        const TProgramRun run = Cli(arguments, input);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_EQ(Lines(run.Stderr), reports);
        const Samples captured = ReadBytes(Captured());
        EXPECT_EQ(captured.size() % BufferBytes, 0u);
        EXPECT_EQ(CallsInStream(captured, calls), calls);
        if (once) ExpectOnceStream(captured, calls);
    }
}

// Started with standard input closed, play reads it as empty: it does not take a pipe of its own
// for its input and wait on that for ever.
TEST_F(PlayCommand, ClosedStandardInputIsEmptyInput) {
    for (const bool once : {false, true}) {
        SCOPED_TRACE(once ? "--once" : "reading input");
        fs::remove(Captured());
        std::vector<std::string> arguments{"play", "--device", Device, "123456"};
        if (once) arguments.insert(arguments.begin() + 1, "--once");
        TRunOptions options;
        options.WorkingDirectory = home_.Path();
        options.StdinClosed = true;
        TRunningProgram program(TONKAREL_CLI_PATH, arguments, options);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!program.HasEnded() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(program.HasEnded()) << "still playing long after its one call";
        const TProgramRun run = program.Wait();
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(run.Stderr, "");
        // While reading, play sends idle groups until it hears that input has ended, and the
        // unpaced test device takes them as fast as they come: how many depends on the scheduler.
        const Samples captured = ReadBytes(Captured());
        EXPECT_EQ(captured.size() % BufferBytes, 0u);
        EXPECT_EQ(CallsInStream(captured, {"123456"}), std::vector<std::string>{"123456"});
        if (once) ExpectOnceStream(captured, {"123456"});
    }
}

// -v says what it plays and where, then when each call goes on air and when it has been sent, in
// the order the device played them: every call on air before it is sent, and in queue order.
TEST_F(PlayCommand, VerboseSaysWhatPlaysThenEachCallOnAirAndSent) {
    const std::vector<std::string> calls{"123456", "112233", "000000"};
    std::vector<std::string> arguments{"play", "--once", "-v"};
    arguments.insert(arguments.end(), calls.begin(), calls.end());
    const TProgramRun run = Cli(arguments);
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(run.Stderr,
              "tonkarel-cli: playing 123456, 112233, 000000, then the calls of standard input, "
              "unsigned 8-bit mono at 22025 Hz, to ALSA's \"default\" device\n");
    const std::vector<std::string> lines = Lines(run.Stdout);
    ASSERT_EQ(lines.size(), 2 * calls.size()) << run.Stdout;
    std::vector<std::string> onAir;
    std::vector<std::string> sent;
    for (const std::string& line : lines) {
        if (line.starts_with("on air "))
            onAir.push_back(line.substr(7));
        else if (line.starts_with("sent "))
            sent.push_back(line.substr(5));
        else
            ADD_FAILURE() << "unexpected line: " << line;
    }
    EXPECT_EQ(onAir, calls);
    EXPECT_EQ(sent, calls);
    for (const std::string& call : calls)
        EXPECT_LT(std::ranges::find(lines, "on air " + call), std::ranges::find(lines, "sent " + call)) << call;
    // A device named is said as what it is.
    const TProgramRun named = Cli({"play", "--once", "-v", "--device", Device, "123456"});
    EXPECT_EQ(named.ExitStatus, 0) << named.Stderr;
    EXPECT_EQ(named.Stderr,
              "tonkarel-cli: playing 123456, then the calls of standard input, unsigned 8-bit mono at "
              "22025 Hz, to ALSA device \"tonkarel_out\"\n");
    // Without -v (and no terminal) nothing of this is said.
    const TProgramRun quiet = Cli({"play", "--once", "123456"});
    EXPECT_EQ(quiet.ExitStatus, 0);
    EXPECT_EQ(quiet.Stdout, "");
    EXPECT_EQ(quiet.Stderr, "");
}

}  // namespace
}  // namespace tonkarel::cli::test
