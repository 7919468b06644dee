// How play ends other than by its input's end: a stop signal, a device that cannot be opened or
// goes away, and bad input refused before anything is opened.

#include "PlayFixture.h"

namespace tonkarel::cli::test {
namespace {

TEST_F(PlayCommand, StopSignalLetsTheDeviceDrainAndNamesTheCallsNotSent) {
    struct TRow {
        int Signal;
        int Times;  // twice at once, as `timeout` sends it to the process and to its group
    };
    for (const TRow row : {TRow{SIGINT, 1}, TRow{SIGTERM, 1}, TRow{SIGINT, 2}}) {
        SCOPED_TRACE(std::to_string(row.Signal) + " x" + std::to_string(row.Times));
        fs::remove(Captured());
        // Held back, the call keeps the queue from ever running empty: only a signal ends this.
        const TProgramRun run =
            CliStoppedBySignal({"play", "--device", Device, "--pause-queue", "123456"}, row.Signal, row.Times);
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(run.Stderr, "tonkarel-cli: stopped with 1 call not sent in full: 123456\n");
        const Samples captured = ReadBytes(Captured());
        EXPECT_EQ(captured.size() % BufferBytes, 0u);
        signal::TSignalState idle = FreshState(signal::DefaultAmplitude);
        while (idle.PendingSamples.size() < captured.size()) signal::AppendIdleGroup(idle);
        const Samples expected = Held(idle);
        EXPECT_TRUE(std::equal(captured.begin(), captured.end(), expected.begin())) << "not the idle stream";
    }
}

TEST_F(PlayCommand, DeviceThatCannotBeOpenedOrFailsGivesTheComponentsTextAndStatusOne) {
    struct TRow {
        std::string Name;
        std::string Configuration;  // of tonkarel_out; empty: the file device
        std::vector<std::string> Options;
        std::string Said;  // how the component's text begins: what failed, on which device
    };
    const std::vector<TRow> rows{
        {"a missing card", "type hw card \"NoSuchCard\"", {}, "ALSA cannot open \"tonkarel_out\": "},
        {"unknown ALSA name", "", {"--device", "no_such_device"}, "ALSA cannot open \"no_such_device\": "},
        {"number beyond the list", "", {"--device", "9999"}, "no output number 9999; "},
        // Opens, then fails at its first write: the ring drains, the device closes, the text is reported.
        {"device failing while streaming",
         "type file slave.pcm \"null\" file \"/dev/full\" format \"raw\"",
         {},
         "ALSA stopped playing on \"tonkarel_out\": "},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        UseAlsaDevice(row.Configuration.empty() ? FileDevice() : row.Configuration);
        std::vector<std::string> arguments{"play", "--once", "123456"};
        arguments.insert(arguments.end(), row.Options.begin(), row.Options.end());
        if (row.Options.empty()) arguments.insert(arguments.end(), {"--device", Device});
        const TProgramRun run = Cli(arguments);
        EXPECT_EQ(run.ExitStatus, 1);
        EXPECT_EQ(run.Stderr.rfind("tonkarel-cli: " + row.Said, 0), 0u) << run.Stderr;
        EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 1) << run.Stderr;
        EXPECT_FALSE(fs::exists(Captured()));
    }
}

// The file device fails once its file may grow no further, in the middle of the calls: one line
// says the device went away and names, in order, every call not wholly played.
TEST_F(PlayCommand, DeviceGoingAwayNamesEveryCallNotWhollyPlayedOnOneLine) {
    std::vector<std::string> calls;
    for (int i = 10; i < 30; ++i) calls.push_back("1234" + std::to_string(i));
    std::vector<std::string> arguments{"play", "--device", Device, "--once"};
    arguments.insert(arguments.end(), calls.begin(), calls.end());
    for (const long limit : {80'000L, 200'000L}) {
        SCOPED_TRACE(limit);
        fs::remove(Captured());
        TRunOptions options;
        options.WorkingDirectory = home_.Path();
        options.FileSizeLimit = limit;
        const TProgramRun run = RunProgram(TONKAREL_CLI_PATH, arguments, options);
        EXPECT_EQ(run.ExitStatus, 1);
        // ALSA's own complaint about the file may come first; ours is the last line, and the only one.
        const std::vector<std::string> lines = Lines(run.Stderr);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with("tonkarel-cli:"); }), 1)
            << run.Stderr;
        const std::string& line = lines.back();
        // The component's text first, as for any failure of the device.
        ASSERT_EQ(line.rfind("tonkarel-cli: ALSA stopped playing on \"" + std::string(Device) + "\": ", 0), 0u) << line;
        EXPECT_NE(line.find("; the sound server or device went away; "), std::string::npos) << line;

        const std::string marker = " calls not sent in full: ";
        const std::size_t at = line.rfind(marker);
        ASSERT_NE(at, std::string::npos) << line;
        const std::size_t countAt = line.rfind("; ", at) + 2;
        const std::size_t count = std::stoul(line.substr(countAt, at - countAt));
        std::vector<std::string> named;
        std::istringstream names(line.substr(at + marker.size()));
        for (std::string name; std::getline(names, name, ',');)
            named.push_back(name.substr(name.starts_with(" ") ? 1 : 0));
        ASSERT_EQ(named.size(), count) << line;
        ASSERT_LE(count, calls.size());
        EXPECT_TRUE(std::equal(named.begin(), named.end(), calls.end() - static_cast<std::ptrdiff_t>(count)))
            << "not the last calls, in order: " << line;

        // What reached the file is what was heard. ALSA's file plugin writes its file a little behind
        // what the device reports played (up to its ring of half a second), and a buffer whose refill
        // the device refused counts as not heard: a call ending well past the file must be named,
        // one ending well inside it must not be.
        const std::size_t captured = ReadBytes(Captured()).size();
        const std::size_t slack = 11'100 + BufferBytes;
        std::size_t end = 0;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            end += Stream({calls[i]}).size();
            const bool isNamed = i + count >= calls.size();
            if (end > captured + slack) {
                EXPECT_TRUE(isNamed) << calls[i] << " ends at " << end << ", " << captured << " captured: " << line;
            }
            if (end + slack < captured) {
                EXPECT_FALSE(isNamed) << calls[i] << " ends at " << end << ", " << captured << " captured: " << line;
            }
        }
    }
}

TEST_F(PlayCommand, BadInputIsRefusedBeforeTheDeviceOpens) {
    const std::vector<std::vector<std::string>> rows{
        {"play", "--once", "--device", Device, "12345"},
        {"play", "--once", "--amplitude", "15", "--device", Device, "123456"},
        {"play", "--once", "--device", "", "123456"},
        {"play", "--once", "--device", "10000", "123456"},
        {"play", "--once", "--pause-queue", "--device", Device, "123456"},
    };
    for (const auto& arguments : rows) {
        SCOPED_TRACE(arguments[2] + " " + arguments.back());
        const TProgramRun run = Cli(arguments);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_EQ(run.Stderr.rfind("tonkarel-cli: ", 0), 0u);
        EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 1) << run.Stderr;
        EXPECT_FALSE(fs::exists(Captured()));
    }
}

TEST_F(PlayCommand, WithNeitherAServerNorACardDevicesSaysSoInOneLine) {
    const TProgramRun listing = Cli({"devices"});
    EXPECT_EQ(listing.ExitStatus, 1);
    EXPECT_EQ(listing.Stdout, "");
    EXPECT_EQ(Lines(listing.Stderr).size(), 1u) << listing.Stderr;
    EXPECT_NE(listing.Stderr.find("no sound server answers and ALSA finds no sound card"), std::string::npos)
        << listing.Stderr;
}

}  // namespace
}  // namespace tonkarel::cli::test
