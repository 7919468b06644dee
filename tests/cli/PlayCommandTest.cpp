// tonkarel-cli play and devices end to end on the real ALSA backend, without a sound card: an ALSA
// configuration of the test's own names a device tonkarel_out, ALSA's `file` plugin over its `null`
// device, which play is given with --device, so every byte the program hands to the sound system lands in a file and is
// compared with the signal generator's stream. The null device is not paced: these tests assert bytes and order, never
// timing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AudioIO/TAudioOut.h"
#include "RunProgram.h"
#include "signal/SignalState.h"
#include "signal/ToneGroups.h"
#include "support/PrivateAlsaConfig.h"
#include "support/PrivatePulseServer.h"

namespace tonkarel::cli::test {
namespace {

namespace fs = std::filesystem;
using Samples = std::vector<signal::Sample>;

constexpr std::size_t BufferBytes = 4098;

signal::TSignalState FreshState(std::uint8_t amplitude) {
    signal::TSignalState state;
    state.ToneTable = signal::EurosignalToneTable;
    state.Amplitude = amplitude;
    state.SampleRate = signal::DefaultSampleRate;
    return state;
}

Samples Held(const signal::TSignalState& state) {
    const auto held = state.PendingSamples.view();
    return Samples(held.begin(), held.end());
}

// The generator's stream for the calls, after `leadIn` idle groups and followed by `tail` more.
Samples Stream(const std::vector<std::string>& calls, std::size_t tail = 0,
               std::uint8_t amplitude = signal::DefaultAmplitude, std::size_t leadIn = 0) {
    signal::TSignalState state = FreshState(amplitude);
    for (std::size_t i = 0; i < leadIn; ++i) signal::AppendIdleGroup(state);
    for (const auto& call : calls) signal::AppendCallGroup(state, call);
    for (std::size_t i = 0; i < tail; ++i) signal::AppendIdleGroup(state);
    return Held(state);
}

std::size_t WholeBuffers(std::size_t samples) { return (samples + BufferBytes - 1) / BufferBytes * BufferBytes; }

// In one read: a long run captures some 90 MB, too many to take byte by byte under the sanitizers.
Samples ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    Samples bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Splits a captured stream into its groups: idle groups anywhere, the expected calls in order, each
// whole. Returns the calls found, in order; the stream may end inside an idle group.
std::vector<std::string> CallsInStream(const Samples& stream, const std::vector<std::string>& expected) {
    signal::TSignalState idleState = FreshState(signal::DefaultAmplitude);
    signal::AppendIdleGroup(idleState);
    const Samples idle = Held(idleState);
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < stream.size()) {
        const auto rest = static_cast<std::size_t>(stream.size() - at);
        const auto here = stream.begin() + static_cast<std::ptrdiff_t>(at);
        if (found.size() < expected.size()) {
            const Samples call = Stream({expected[found.size()]});
            if (call.size() <= rest && std::equal(call.begin(), call.end(), here)) {
                found.push_back(expected[found.size()]);
                at += call.size();
                continue;
            }
        }
        const std::size_t compared = std::min(idle.size(), rest);
        if (!std::equal(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(compared), here)) {
            ADD_FAILURE() << "neither an idle group nor the next call at sample " << at;
            break;
        }
        at += compared;
    }
    return found;
}

// Every test gets an ALSA configuration of its own whose device tonkarel_out writes to Captured(),
// and no sound server.
class PlayCommand : public ::testing::Test {
protected:
    void SetUp() override {
        tonkarel::test::UseNoSoundServer();
        UseAlsaDevice(FileDevice());
    }

    std::string FileDevice() const {
        return "type file slave.pcm \"null\" file \"" + Captured().string() + "\" format \"raw\"";
    }

    // tonkarel_out becomes pcm.tonkarel_out { body }.
    void UseAlsaDevice(const std::string& body) const {
        tonkarel::test::TPrivateAlsaConfig alsa(home_.Path());
        alsa.AddDevice(Device, body);
        alsa.Apply();
    }

    static constexpr const char* Device = "tonkarel_out";

    fs::path Captured() const { return home_.Path() / "out.raw"; }

    TProgramRun Cli(const std::vector<std::string>& arguments, const std::string& input = "") const {
        TRunOptions options;
        options.WorkingDirectory = home_.Path();
        options.Stdin = input;
        return RunProgram(TONKAREL_CLI_PATH, arguments, options);
    }

    // Starts the program with empty input, waits until the device has received bytes, sends the
    // signal `times` times in a row and waits for the program to end.
    TProgramRun CliStoppedBySignal(const std::vector<std::string>& arguments, int signalNumber, int times) const {
        TRunOptions options;
        options.WorkingDirectory = home_.Path();
        TRunningProgram program(TONKAREL_CLI_PATH, arguments, options);
        std::error_code ignored;
        while (!program.HasEnded()) {
            if (fs::exists(Captured(), ignored) && fs::file_size(Captured(), ignored) > 0) {
                for (int i = 0; i < times; ++i) program.Signal(signalNumber);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return program.Wait();
    }

    TScratchDirectory home_;
};

// play sends one idle group before the first call and, with --once, one after the last, as render
// does by default: --once ends right after the buffer that holds that tail's final sample. The
// captured bytes are the stream up to there, whole buffers, and whatever the last buffer needed beyond.
void ExpectOnceStream(const Samples& captured, const std::vector<std::string>& calls,
                      std::uint8_t amplitude = signal::DefaultAmplitude) {
    // The stream generated once: where the tail ends, then one idle group more for the rest of the last buffer.
    signal::TSignalState state = FreshState(amplitude);
    signal::AppendIdleGroup(state);
    for (const auto& call : calls) signal::AppendCallGroup(state, call);
    signal::AppendIdleGroup(state);
    const std::size_t callSamples = state.PendingSamples.view().size();
    signal::AppendIdleGroup(state);
    const auto expected = state.PendingSamples.view();
    ASSERT_EQ(captured.size(), WholeBuffers(callSamples)) << "not whole buffers, or not ended after the last call";
    EXPECT_TRUE(std::equal(captured.begin(), captured.end(), expected.begin())) << "the bytes differ from the stream";
}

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

// play and devices on a PulseAudio server of the test's own, heard through its null sinks'
// monitors. The sinks run at the stream's own format, so the bytes arrive unchanged.
class PlayOnServer : public PlayCommand {
protected:
    void SetUp() override {
        PlayCommand::SetUp();
        ASSERT_TRUE(Server.Running()) << Server.Problem();
        Server.UseForThisProcess();
    }

    // How many samples at the start of `expected` the recording misses, if all of it from its
    // first 100 ms on is there byte for byte; nullopt when it is not.
    static std::optional<std::size_t> MissingAtStart(const Samples& heard, const Samples& expected) {
        const auto firstTone = static_cast<std::ptrdiff_t>(std::min<std::size_t>(22025 / 10, expected.size()));
        const auto rest = std::search(heard.begin(), heard.end(), expected.begin() + firstTone, expected.end());
        if (rest == heard.end()) return std::nullopt;
        // Back from there, as far as the first tone goes on matching.
        std::ptrdiff_t matched = 0;
        while (matched < firstTone && rest - matched > heard.begin() &&
               *(rest - matched - 1) == expected[static_cast<std::size_t>(firstTone - matched - 1)])
            ++matched;
        return static_cast<std::size_t>(firstTone - matched);
    }

    tonkarel::test::TPrivatePulseServer Server{
        {tonkarel::test::TNullSink{}, tonkarel::test::TNullSink{"speakers", "Desk speakers"}}};
};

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

namespace tonkarel::cli::test {
namespace {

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
