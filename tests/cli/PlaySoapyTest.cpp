// play through the real SoapySDR library into a device module of the tests' own (FakeSoapyTransmitter):
// what the module was given decodes to the calls, and play's "on air" and "sent" come within one
// buffer of the times the module put the calls' first and last samples on the air.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RunProgram.h"

namespace tonkarel::cli::test {
namespace {

// The sanitizer build cannot make 2.2 million IQ samples a second in real time, so there the test asks
// for a tenth of the default rate; the shipped build runs at the default.
constexpr bool SlowBuild = TONKAREL_SANITIZED;
constexpr double IqRate = SlowBuild ? 220250 : 2202500;
constexpr int IqPerSample = static_cast<int>(IqRate / 22025);
constexpr double BufferSeconds = 4098.0 / 22025.0;

struct TWrite {
    double Seconds;  // wall clock
    long long Count;
};

std::vector<TWrite> Writes(const std::filesystem::path& log) {
    std::vector<TWrite> writes;
    std::ifstream file(log);
    long long ns = 0, count = 0;
    int flags = 0;
    while (file >> ns >> count >> flags) writes.push_back({static_cast<double>(ns) / 1e9, count});
    return writes;
}

// The 8-bit stream's length of the groups before a call, and of the call's group, from render.
std::size_t RenderedLength(const std::vector<std::string>& arguments) {
    TScratchDirectory directory;
    std::vector<std::string> render{"render", "--tail", "0", "-o", "x.raw"};
    render.insert(render.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(Cli(render, directory).ExitStatus, 0);
    return std::filesystem::file_size(directory.Path() / "x.raw");
}

TEST(PlaySoapy, TheModulesRecordingDecodesAndItsClockAgreesWithPlay) {
    ::setenv("SOAPY_SDR_PLUGIN_PATH", TONKAREL_FAKE_SOAPY_DIR, 1);
    TScratchDirectory directory;
    const std::string record = (directory.Path() / "sent.cf32").string();
    // Each line of play -v stamped with the wall clock as it arrives.
    const std::string rateOption = SlowBuild ? " --iq-rate 220250" : "";
    const std::string script = "\"$0\" play -v --once --device soapy:driver=FAKE,record=" + record + rateOption +
                               " 123456 654321 </dev/null 2>&1 | while IFS= read -r line; do "
                               "echo \"$(date +%s.%N) $line\"; done";
    const TProgramRun run = RunProgram("/bin/sh", {"-c", script, TONKAREL_CLI_PATH}, RunOptionsIn(directory));
    ASSERT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;

    const TProgramRun heard =
        Cli({"decode", "--iq", "cf32", "--iq-rate", SlowBuild ? "220250" : "2202500", record}, directory);
    std::vector<std::string> calls;
    for (const std::string& line : Lines(heard.Stdout)) calls.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(calls, (std::vector<std::string>{"123456", "654321"})) << heard.Stdout << heard.Stderr;

    std::ifstream settings(record + ".settings");
    std::stringstream text;
    text << settings.rdbuf();
    EXPECT_NE(text.str().find(SlowBuild ? "rate 220250" : "rate 2.2025e+06"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("frequency 8.734e+07"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("gain 0"), std::string::npos) << text.str();  // the lowest

    // The module's clock: the first write is timed; the rest follow on.
    const std::vector<TWrite> writes = Writes(record + ".log");
    ASSERT_FALSE(writes.empty());
    const double start = writes.front().Seconds;
    const auto at = [&](std::size_t eightBitSample) { return start + static_cast<double>(eightBitSample) / 22025.0; };
    const std::size_t first = RenderedLength({"--lead-in", "0", "123456"});
    const std::size_t leadIn = RenderedLength({"--lead-in", "1", "123456"}) - first;
    const std::size_t both = RenderedLength({"--lead-in", "0", "123456", "654321"});
    struct TExpected {
        std::string Line;
        double Seconds;
    };
    const std::vector<TExpected> expected{
        {"on air 123456", at(leadIn)},
        {"sent 123456", at(leadIn + first)},
        {"on air 654321", at(leadIn + first)},
        {"sent 654321", at(leadIn + both)},
    };
    for (const TExpected& event : expected) {
        bool found = false;
        for (const std::string& line : Lines(run.Stdout)) {
            const std::size_t space = line.find(' ');
            if (line.substr(space + 1) != event.Line) continue;
            found = true;
            const double printed = std::stod(line.substr(0, space));
            // Within one buffer of the module's own time, and a little for the line to arrive.
            EXPECT_NEAR(printed, event.Seconds, BufferSeconds + 0.05) << event.Line;
        }
        EXPECT_TRUE(found) << event.Line << " not in\n" << run.Stdout;
    }
    // devices lists the module's transmitter by the name that opens it.
    const TProgramRun devices = Cli({"devices"}, directory);
    EXPECT_NE(devices.Stdout.find("soapy:driver=FAKE"), std::string::npos) << devices.Stdout << devices.Stderr;
    // Everything handed over was written at the IQ rate: IqPerSample IQ samples per 8-bit sample.
    long long samples = 0;
    for (const TWrite& write : writes) samples += write.Count;
    EXPECT_EQ(samples % IqPerSample, 0);
    EXPECT_GE(static_cast<double>(samples) / IqRate, static_cast<double>(leadIn + both) / 22025.0);
}

std::string Content(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The channel, the gain and the modulation reach the device; what is not an SDR's is refused.
TEST(PlaySoapy, TheSdrOptionsReachTheDevice) {
    ::setenv("SOAPY_SDR_PLUGIN_PATH", TONKAREL_FAKE_SOAPY_DIR, 1);
    TScratchDirectory directory;
    const std::string record = (directory.Path() / "tone.cf32").string();
    const TProgramRun run =
        Cli({"tone", "--duration", "0.5", "--device", "soapy:driver=FAKE,record=" + record, "--channel", "C", "--if",
             "25000", "--tx-gain", "10", "--iq", "fm", "--iq-rate", "220250"},
            directory);
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    const std::string settings = Content(record + ".settings");
    EXPECT_NE(settings.find("rate 220250"), std::string::npos) << settings;
    EXPECT_NE(settings.find("frequency 8.7365e+07"), std::string::npos) << settings;  // C less the IF
    EXPECT_NE(settings.find("gain 10"), std::string::npos) << settings;
    // FM: a carrier of constant magnitude.
    std::ifstream samples(record, std::ios::binary);
    std::vector<float> pair(2);
    std::size_t count = 0;
    while (samples.read(reinterpret_cast<char*>(pair.data()), 8) && count < 200000) {
        if (++count > 10000) {  // past the filter's start
            ASSERT_NEAR(std::hypot(pair[0], pair[1]), 1.0, 1e-3) << count;
        }
    }
    EXPECT_GT(count, 100000U);

    struct TRow {
        std::vector<std::string> Arguments;
        int Status;
        std::string Named;
    };
    const std::vector<TRow> rows{
        {{"play", "--once", "--device", "plughw:9,0", "--tx-gain", "3", "123456"}, 2, "for an SDR"},
        {{"play", "--once", "--channel", "B", "123456"}, 2, "for an SDR"},
        {{"play", "--once", "--device", "soapy:driver=FAKE|gain=3", "123456"}, 2, "given as options"},
        {{"play", "--once", "--device", "soapy:driver=FAKE", "--tx-gain", "loud", "123456"}, 2, "--tx-gain 'loud'"},
        {{"play", "--once", "--device", "soapy:driver=FAKE", "--iq-rate", "48000", "123456"}, 2, "--iq-rate"},
        {{"play", "--once", "--device", "soapy:driver=NOPE", "123456"}, 1, "soapy:driver=NOPE"},
    };
    for (const TRow& row : rows) {
        std::string shown;
        for (const auto& argument : row.Arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        const TProgramRun refused = Cli(row.Arguments, directory);
        EXPECT_EQ(refused.ExitStatus, row.Status) << refused.Stderr;
        EXPECT_NE(refused.Stderr.find(row.Named), std::string::npos) << refused.Stderr;
    }
}

// decode --capture listens on the module's receiver, which hands over a recording of our own as it
// would arrive: the call is heard, stamped with the wall clock.
TEST(PlaySoapy, DecodeCaptureHearsAnSdr) {
    ::setenv("SOAPY_SDR_PLUGIN_PATH", TONKAREL_FAKE_SOAPY_DIR, 1);
    TScratchDirectory directory;
    ASSERT_EQ(Cli({"render", "--iq", "fm", "--iq-rate", "220250", "--if", "15000", "--iq-format", "cf32", "123456",
                   "-o", "air.cf32"},
                  directory)
                  .ExitStatus,
              0);
    const std::string play = (directory.Path() / "air.cf32").string();
    TRunningProgram decode(
        TONKAREL_CLI_PATH,
        {"decode", "--capture", "soapy:driver=FAKE,play=" + play, "--iq-rate", "220250", "--demod", "fm"},
        RunOptionsIn(directory));
    // Until the whole recording has been handed over, and a second more to hear it out.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(play + ".played") && !decode.HasEnded() &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    decode.Signal(SIGINT);
    const TProgramRun run = decode.Wait();
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    const std::vector<std::string> lines = Lines(run.Stdout);
    ASSERT_EQ(lines.size(), 1U) << run.Stdout << run.Stderr;
    EXPECT_TRUE(lines[0].ends_with("Z 123456")) << lines[0];
}

}  // namespace
}  // namespace tonkarel::cli::test
