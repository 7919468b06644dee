// tonkarel-cli tone end to end on the real ALSA backend, without a sound card: a private ALSA
// configuration names tonkarel_out, ALSA's `file` plugin over `null`, and the tone's bytes that
// land in its file are measured as a meter on the output would measure them. The null device is
// not paced: these tests measure the signal, never timing. The settings come from an empty
// configuration folder of the test's own (every key at its default: TX delay 300 ms).

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "Rigctld.h"
#include "RunProgram.h"
#include "cli/ToneSampleSource.h"
#include "signal/SignalState.h"
#include "signal/SteadyTone.h"
#include "support/PrivateAlsaConfig.h"
#include "support/PrivatePulseServer.h"
#include "support/ToneMeasure.h"

namespace tonkarel::cli::test {
namespace {

namespace fs = std::filesystem;
using Samples = std::vector<signal::Sample>;
using tonkarel::test::FitSine;
using tonkarel::test::MeasuredFrequency;

constexpr std::size_t BufferBytes = 4098;
constexpr std::uint32_t Rate = signal::DefaultSampleRate;

Samples ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Samples(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::size_t LeadInSamples(std::uint64_t milliseconds) {
    return static_cast<std::size_t>((milliseconds * Rate + 500) / 1000);
}

// Where the tone starts and ends in a captured stream: after `leadIn` samples of the zero line,
// the tone, then nothing but the zero line.
struct TToneSpan {
    std::size_t First = 0;
    std::size_t End = 0;  // one past its last sample off the zero line
};

TToneSpan ExpectLeadInToneThenZeroLine(const Samples& captured, std::size_t leadIn) {
    EXPECT_EQ(captured.size() % BufferBytes, 0u) << "not whole buffers";
    EXPECT_GT(captured.size(), leadIn);
    EXPECT_TRUE(std::all_of(captured.begin(),
                            captured.begin() + static_cast<std::ptrdiff_t>(std::min(leadIn, captured.size())),
                            [](signal::Sample s) { return s == signal::ZeroLine; }))
        << "the TX delay is not the zero line";
    const auto last =
        std::find_if(captured.rbegin(), captured.rend(), [](signal::Sample s) { return s != signal::ZeroLine; });
    return {leadIn, static_cast<std::size_t>(captured.rend() - last)};
}

class ToneCommand : public ::testing::Test {
protected:
    void SetUp() override {
        tonkarel::test::UseNoSoundServer();
        tonkarel::test::TPrivateAlsaConfig alsa(home_.Path());
        alsa.AddFileDevice(Device, Captured());
        alsa.Apply();
        // An empty configuration folder: the settings file's defaults.
        fs::create_directories(home_.Path() / "config");
        ::setenv("XDG_CONFIG_HOME", (home_.Path() / "config").c_str(), 1);
    }

    static constexpr const char* Device = "tonkarel_out";
    fs::path Captured() const { return home_.Path() / "out.raw"; }

    TRunOptions Options() const {
        TRunOptions options;
        options.WorkingDirectory = home_.Path();
        options.Stdin = "";
        return options;
    }

    TProgramRun Cli(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"tone", "--device", Device});
        return RunProgram(TONKAREL_CLI_PATH, arguments, Options());
    }

    TScratchDirectory home_;
};

// Ten seconds of each tone, measured on what reached the device: the frequency ten times closer
// than the 0.1 Hz promised, the peak level the amplitude, the TX delay on the zero line before,
// and the end on the zero line at most one cycle after the nominal length.
TEST_F(ToneCommand, DurationSendsTheToneAtItsFrequencyAndLevel) {
    struct TRow {
        const char* Name;
        std::vector<std::string> Options;
        double Frequency;
        int Amplitude;
        std::uint64_t TxDelayMs;
    };
    const std::vector<TRow> rows{
        {"digit 3", {"--digit", "3"}, 767, 100, 300},
        {"idle tone by default", {}, 1153, 100, 300},
        {"odd frequency", {"--frequency", "1234.5", "--amplitude", "40", "--txdelay", "50"}, 1234.5, 40, 50},
        {"repeat tone", {"--repeat-tone", "--amplitude", "120", "--txdelay", "0"}, 1063, 120, 0},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        fs::remove(Captured());
        std::vector<std::string> arguments = row.Options;
        arguments.insert(arguments.end(), {"--duration", "10"});
        const TProgramRun run = Cli(arguments);
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        EXPECT_EQ(run.Stderr, "");
        const Samples captured = ReadBytes(Captured());
        const TToneSpan tone = ExpectLeadInToneThenZeroLine(captured, LeadInSamples(row.TxDelayMs));
        const std::size_t nominal = 10 * Rate;
        ASSERT_GE(tone.End, tone.First + nominal);
        const std::span<const signal::Sample> heard(captured.data() + tone.First, tone.End - tone.First);
        EXPECT_NEAR(MeasuredFrequency(heard, Rate), row.Frequency, 0.01);
        EXPECT_EQ(*std::ranges::max_element(heard) - signal::ZeroLine, row.Amplitude);
        EXPECT_EQ(signal::ZeroLine - *std::ranges::min_element(heard), row.Amplitude);
        EXPECT_EQ(heard.front(), signal::ZeroLine);
        // Run on to the end of the last cycle: below the zero line, the next sample would rise.
        EXPECT_LE(tone.End - tone.First - nominal, static_cast<std::size_t>(Rate / row.Frequency) + 1);
        EXPECT_LT(heard.back(), signal::ZeroLine);
        EXPECT_EQ(captured.size(), (tone.End + BufferBytes - 1) / BufferBytes * BufferBytes) << "buffers after the end";
    }
}

// Each 100 ms step at the sample nearest its nominal end is a clean sine of its digit's tone,
// digit 0 first, at the level asked for.
TEST_F(ToneCommand, AlternateSendsTheTenDigitTonesInTurn) {
    const TProgramRun run = Cli({"--alternate", "--amplitude", "80", "--txdelay", "0", "--duration", "2"});
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    const Samples captured = ReadBytes(Captured());
    const TToneSpan tone = ExpectLeadInToneThenZeroLine(captured, 0);
    ASSERT_GE(tone.End, std::size_t{2} * Rate);
    for (std::uint64_t step = 0; step < 20; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const auto first = static_cast<std::size_t>((step * 100 * Rate + 500) / 1000);
        const auto end = static_cast<std::size_t>(((step + 1) * 100 * Rate + 500) / 1000);
        const auto fit =
            FitSine(std::span(captured).subspan(first, end - first), signal::EurosignalToneTable[step % 10], Rate);
        EXPECT_LT(fit.ResidualRms, 0.5);
        EXPECT_NEAR(fit.Amplitude, 80.0, 0.2);
    }
}

// Ctrl-C or SIGTERM ends a tone without --duration: the buffers at the device play out, status 0,
// nothing said; what went out is the TX delay and then the tone, whole buffers.
TEST_F(ToneCommand, StopSignalEndsTheToneCleanly) {
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signalNumber);
        fs::remove(Captured());
        TRunningProgram program(TONKAREL_CLI_PATH, {"tone", "--device", Device, "--digit", "7"}, Options());
        std::error_code ignored;
        while (!program.HasEnded()) {
            if (fs::exists(Captured(), ignored) && fs::file_size(Captured(), ignored) > 0) {
                program.Signal(signalNumber);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const TProgramRun run = program.Wait();
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(run.Stderr, "");
        const Samples captured = ReadBytes(Captured());
        const TToneSpan tone = ExpectLeadInToneThenZeroLine(captured, LeadInSamples(300));
        EXPECT_EQ(tone.End, captured.size()) << "the tone did not go on to the last buffer";
        // The four buffers given the device at the start at least: the TX delay and 0.44 s of tone.
        ASSERT_GE(captured.size(), 4 * BufferBytes);
        EXPECT_NEAR(MeasuredFrequency(std::span(captured).subspan(tone.First), Rate), 554.0, 0.1);
    }
}

TEST_F(ToneCommand, BadInputIsOneLineWithStatusTwoAndSendsNothing) {
    struct TRow {
        std::vector<std::string> Options;
        std::string Line;  // after "tonkarel-cli: "
    };
    const std::string frequencyRule =
        ": must be a frequency in hertz above 0 and below 11012.5 Hz (half of 22025 frames per second), such as 1234.5";
    const std::string durationRule =
        ": must be seconds above 0 with at most three decimals, such as 10 or 2.5, up to 86400";
    const std::vector<TRow> rows{
        {{"--digit", "10"}, "bad --digit '10': must be a digit from 0 to 9"},
        {{"--digit", "-1"}, "bad --digit '-1': must be a digit from 0 to 9"},
        {{"--frequency", "0"}, "bad --frequency '0'" + frequencyRule},
        {{"--frequency", "11012.5"}, "bad --frequency '11012.5'" + frequencyRule},
        {{"--frequency", "1e3"}, "bad --frequency '1e3'" + frequencyRule},
        {{"--frequency", ".5"}, "bad --frequency '.5'" + frequencyRule},
        {{"--frequency", "inf"}, "bad --frequency 'inf'" + frequencyRule},
        {{"--digit", "1", "--idle-tone"}, "one tone at a time: --digit and --idle-tone cannot go together"},
        {{"--repeat-tone", "--frequency", "1000", "--alternate"},
         "one tone at a time: --repeat-tone and --frequency and --alternate cannot go together"},
        {{"--amplitude", "55"}, "bad --amplitude '55': must be 1, or 10 to 120 in steps of 10"},
        {{"--duration", "0"}, "bad --duration '0'" + durationRule},
        {{"--duration", "1.2345"}, "bad --duration '1.2345'" + durationRule},
        {{"--duration", "90000"}, "bad --duration '90000'" + durationRule},
        {{"--duration", "180", "--ptt", "serial:/dev/ttyNOTHERE4:RTS"},
         "a tone of 180 s with the TX delay and tail keeps the transmitter keyed beyond its timeout of 180 s: "
         "shorten --duration or raise --timeout (0 = no limit)"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Line);
        const TProgramRun run = Cli(row.Options);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_EQ(run.Stderr, "tonkarel-cli: " + row.Line + "\n");
        EXPECT_FALSE(fs::exists(Captured()));
    }
    // The timeout lifted, the same length is a tone; and so it is where nothing is keyed, which
    // no timeout stops.
    EXPECT_EQ(Cli({"--duration", "180", "--timeout", "0", "--txdelay", "0"}).ExitStatus, 0);
    for (const char* unkeyed : {"none", "vox"}) {
        const TProgramRun run = Cli({"--duration", "200", "--ptt", unkeyed});
        EXPECT_EQ(run.ExitStatus, 0) << unkeyed << ": " << run.Stderr;
    }
}

// The transmitter is keyed while the tone goes out and released after the tail.
TEST_F(ToneCommand, KeysTheTransmitterWhileTheToneGoesOut) {
    keying::test::TRigctld rigctld;
    ASSERT_NE(rigctld.Port(), 0) << "rigctld (libhamlib-utils) could not be started";
    for (int i = 0; i < 200 && !rigctld.Ptt().has_value(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(rigctld.Ptt(), false);
    // The file device is not paced; a tail of a second keeps the key up long enough to be seen.
    TRunningProgram tone(
        TONKAREL_CLI_PATH,
        {"tone", "--device", Device, "--ptt", rigctld.KeyLine(), "--txtail", "1000", "--duration", "1"}, Options());
    bool seenOn = false;
    while (!tone.HasEnded()) {
        seenOn = seenOn || rigctld.Ptt() == true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const TProgramRun run = tone.Wait();
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_TRUE(seenOn) << "rigctld never reported PTT on while the tone went out";
    EXPECT_EQ(rigctld.Ptt(), false) << "left keyed";
}

// Through a sound server of the test's own, paced by its null sink as a card would pace it: the
// sink's monitor (the program's own format, byte for byte) hears the tone at its frequency and
// level, no longer than asked, and without a gap (a gap would throw the crossings' line off).
TEST(ToneOnServer, TheSinkHearsTheToneAtItsFrequencyAndLevel) {
    TScratchDirectory config;
    ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    tonkarel::test::TPrivatePulseServer server;
    ASSERT_TRUE(server.Running()) << server.Problem();
    server.UseForThisProcess();
    tonkarel::test::TMonitorRecording heard = server.Record();
    TRunOptions options;
    options.WorkingDirectory = config.Path();
    options.Stdin = "";
    const TProgramRun run = RunProgram(TONKAREL_CLI_PATH,
                                       {"tone", "--device", "Transmitter", "--frequency", "1234.5", "--amplitude", "60",
                                        "--txdelay", "0", "--duration", "2"},
                                       options);
    const Samples monitor = heard.Stop();
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(run.Stderr, "");
    const auto first = std::ranges::find_if(monitor, [](signal::Sample s) { return s != signal::ZeroLine; });
    const auto last =
        std::find_if(monitor.rbegin(), monitor.rend(), [](signal::Sample s) { return s != signal::ZeroLine; });
    ASSERT_NE(first, monitor.end()) << "nothing reached the sink";
    const std::span<const signal::Sample> tone(&*first, static_cast<std::size_t>(last.base() - first));
    // The monitor may start a little late; it never hears more than was sent.
    EXPECT_GE(tone.size(), std::size_t{3} * Rate / 2);
    EXPECT_LE(tone.size(), std::size_t{2} * Rate + Rate / 1234 + 1);
    EXPECT_NEAR(MeasuredFrequency(tone, Rate), 1234.5, 0.1);
    EXPECT_EQ(*std::ranges::max_element(tone), signal::ZeroLine + 60);
    EXPECT_EQ(*std::ranges::min_element(tone), signal::ZeroLine - 60);
}

// The source behind the command, in this process: the lead-in and the end fall anywhere in a
// buffer, and the samples are the same whatever the buffers' size.
TEST(ToneSampleSource, LeadInToneAndEndAreTheSameInAnyBuffers) {
    const auto stream = [](std::size_t bufferSize) {
        TToneSampleSource source(signal::TSteadyTone({1153.0}, 100, 100, Rate), 1000, 5000);
        Samples samples;
        while (!source.Ended()) {
            Samples buffer(bufferSize, 0);
            source.Fill(buffer);
            samples.insert(samples.end(), buffer.begin(), buffer.end());
        }
        return samples;
    };
    const Samples whole = stream(1);
    // 1000 samples of the zero line, 5000 of tone and the rest of its cycle, nothing more.
    ASSERT_GE(whole.size(), 6000u);
    EXPECT_LE(whole.size(), 6000u + Rate / 1153 + 1);
    EXPECT_TRUE(
        std::all_of(whole.begin(), whole.begin() + 1000, [](signal::Sample s) { return s == signal::ZeroLine; }));
    EXPECT_GT(whole[1001], signal::ZeroLine);
    EXPECT_LT(whole.back(), signal::ZeroLine);
    for (const std::size_t size : {std::size_t{7}, std::size_t{999}, BufferBytes}) {
        SCOPED_TRACE(size);
        const Samples buffered = stream(size);
        ASSERT_EQ(buffered.size(), (whole.size() + size - 1) / size * size);
        EXPECT_TRUE(std::equal(whole.begin(), whole.end(), buffered.begin()));
        EXPECT_TRUE(std::all_of(buffered.begin() + static_cast<std::ptrdiff_t>(whole.size()), buffered.end(),
                                [](signal::Sample s) { return s == signal::ZeroLine; }));
    }
}

}  // namespace
}  // namespace tonkarel::cli::test
