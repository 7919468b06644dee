// play and devices on a PulseAudio server of the test's own, heard through its null sinks'
// monitors.

#include "PlayFixture.h"

namespace tonkarel::cli::test {
namespace {

TEST_F(PlayOnServer, DevicesListTheSinksByDescriptionAndNumberThemAsDeviceTakesThem) {
    const TProgramRun listing = Cli({"devices"});
    EXPECT_EQ(listing.ExitStatus, 0);
    EXPECT_EQ(listing.Stderr, "");
    const std::vector<std::string> lines = Lines(listing.Stdout);
    ASSERT_EQ(lines.size(), 2u) << listing.Stdout;
    EXPECT_EQ(lines[0], "0  pulse:transmitter  Transmitter  (default)");
    EXPECT_EQ(lines[1], "1  pulse:speakers     Desk speakers");

    // A number and a part of a description reach the sink they mean (the default sink is played
    // to by the next test, names are chosen in the wave-out tests).
    struct TRow {
        std::vector<std::string> Device;
        std::string Sink;
    };
    const std::vector<TRow> rows{
        {{"--device", "1"}, "speakers"},
        {{"--device", "Transmitter"}, "transmitter"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Device.empty() ? "no --device" : row.Device.back());
        tonkarel::test::TMonitorRecording heard = Server.Record(row.Sink);
        std::vector<std::string> arguments{"play", "--once", "123456"};
        arguments.insert(arguments.end(), row.Device.begin(), row.Device.end());
        const TProgramRun run = Cli(arguments);
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(run.Stderr, "");
        const Samples expected = Stream({"123456"});
        const std::optional<std::size_t> missing = MissingAtStart(heard.Stop(), expected);
        ASSERT_TRUE(missing) << "the call did not reach " << row.Sink << " byte for byte";
    }
    const TProgramRun ambiguous = Cli({"play", "--once", "--device", "e", "123456"});
    EXPECT_EQ(ambiguous.ExitStatus, 2);
    EXPECT_NE(ambiguous.Stderr.find("several outputs"), std::string::npos) << ambiguous.Stderr;
}

// With a sound server answering, a name that neither a sink nor ALSA knows is a typing error: the
// outputs there are are listed, and nothing is opened. ALSA's own names still reach ALSA.
TEST_F(PlayOnServer, ANameNoOutputMatchesListsTheOutputs) {
    const TProgramRun typo = Cli({"play", "--once", "--device", "Nosuchsink", "123456"});
    EXPECT_EQ(typo.ExitStatus, 2);
    EXPECT_EQ(typo.Stderr,
              "tonkarel-cli: --device: no output matches \"Nosuchsink\" (outputs: 0 Transmitter, 1 Desk speakers)\n");
    const TProgramRun alsa = Cli({"play", "--once", "--device", "null", "123456"});
    EXPECT_EQ(alsa.ExitStatus, 0) << alsa.Stderr;
    EXPECT_EQ(alsa.Stderr, "");
}

TEST_F(PlayOnServer, CallsArriveCompleteAndTheFirstToneWhole) {
    const std::vector<std::string> calls{"123456", "112233"};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        tonkarel::test::TMonitorRecording heard = Server.Record();
        std::vector<std::string> arguments{"play", "--once"};
        arguments.insert(arguments.end(), calls.begin(), calls.end());
        const TProgramRun played = Cli(arguments);
        EXPECT_EQ(played.ExitStatus, 0);
        EXPECT_EQ(played.Stderr, "");
        const std::optional<std::size_t> missing = MissingAtStart(heard.Stop(), Stream(calls));
        ASSERT_TRUE(missing) << "the calls did not arrive complete and in order";
        // The first 100 ms tone whole: no more than a millisecond short.
        EXPECT_LE(*missing, 22025 / 1000u) << "the first tone lost " << *missing * 1000 / 22025 << " ms";
    }
}

TEST_F(PlayOnServer, AServerThatGoesAwayEndsPlayWithOneClearLine) {
    TRunOptions options;
    options.WorkingDirectory = home_.Path();
    tonkarel::test::TMonitorRecording heard = Server.Record();
    TRunningProgram program(TONKAREL_CLI_PATH, {"play", "--pause-queue", "123456"}, options);
    // Killed once sound is on the air.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!program.HasEnded() && std::chrono::steady_clock::now() < giveUp) {
        const Samples bytes = heard.Stop();
        if (std::any_of(bytes.begin(), bytes.end(), [](signal::Sample s) { return s != 128; })) break;
        heard = Server.Record();
    }
    ASSERT_FALSE(program.HasEnded());
    Server.Kill();
    const auto killed = std::chrono::steady_clock::now();
    while (!program.HasEnded() && std::chrono::steady_clock::now() - killed < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(1)) << "play did not end within a second";
    const TProgramRun run = program.Wait();
    EXPECT_EQ(run.ExitStatus, 1);
    const std::vector<std::string> lines = Lines(run.Stderr);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("the sound server went away"), std::string::npos) << run.Stderr;
    EXPECT_EQ(run.Stderr.find("underrun"), std::string::npos) << run.Stderr;
}

}  // namespace
}  // namespace tonkarel::cli::test
