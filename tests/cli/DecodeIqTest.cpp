// decode --iq as an SDR user runs it: a recording of our transmission made through a receiver
// whose clock is 30 ppm off, 20 kHz off the band's centre, beside a neighbouring channel's carrier
// 25 kHz away and in noise; SigMF recordings read with their metadata; standard input; bad input.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "IqRecording.h"
#include "RunProgram.h"

namespace tonkarel::cli::test {
namespace {

// Samples per second of the recordings made here, ten times 22025. The --iq-rate arguments below
// spell the same value as text and have to change with it.
constexpr double Rate = 220250;

void WriteWhole(const std::filesystem::path& path, const std::string& bytes) {
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // when the function returns.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Looks at standard output only. Where a caller does not check the exit status, a failed run shows
// as a list that differs from the expected one.
std::vector<std::string> Calls(const TProgramRun& run) {
    std::vector<std::string> calls;
    for (const std::string& line : Lines(run.Stdout)) calls.push_back(line.substr(line.find(' ') + 1));
    return calls;
}

std::vector<std::string> RandomCalls(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < count; ++i) {
        // Adding a million gives seven digits, 1000000 to 1999999, and dropping the first leaves
        // six with their leading zeros: 42 becomes 1000042 and then "000042". The generator's
        // sequence is fixed by the C++ standard, so a seed gives the same calls everywhere.
        const std::string digits = std::to_string(1000000 + random() % 1000000);
        calls.push_back(digits.substr(1));
    }
    return calls;
}

TEST(DecodeIq, EveryCallIsHeardThroughAnSdrsFaults) {
    struct TRow {
        iq::TModulationKind Kind;
        std::vector<std::string> Options;
        double CnrDb;
    };
    const std::vector<TRow> rows{
        {iq::TModulationKind::Am, {}, 20.0},
        {iq::TModulationKind::Fm, {"--demod", "fm"}, 15.0},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.CnrDb);
        // Each row has its own seed, and neither is the neighbour's 99, so hearing the wrong
        // channel gives the wrong numbers.
        const std::vector<std::string> calls = RandomCalls(8, row.Kind == iq::TModulationKind::Am ? 1 : 2);
        iq::TIqRenderSettings settings;
        settings.Rate = static_cast<std::uint32_t>(Rate);
        settings.Modulation.Kind = row.Kind;
        // The wanted channel 20 kHz above the centre; its upper neighbour 25 kHz above it, as strong.
        settings.Modulation.IfHz = 20000;
        const auto wanted = iq::test::RenderedIq(calls, settings);
        // Only the offset changes, so the neighbour has the same modulation and rate as the wanted
        // signal. 45000 Hz is still inside the recording, which reaches 110125 Hz to either side
        // of its centre.
        settings.Modulation.IfHz = 45000;
        const auto neighbour = iq::test::RenderedIq(RandomCalls(8, 99), settings);
        iq::test::TReception reception;
        reception.ClockErrorPpm = 30.0;
        reception.NoiseCnrDb = row.CnrDb;
        reception.CarrierPower = row.Kind == iq::TModulationKind::Am ? 1.0 / (1.92 * 1.92) : 1.0;
        const auto received = iq::test::Received(wanted, neighbour, Rate, reception);

        TScratchDirectory directory;
        WriteWhole(directory.Path() / "recording.cu8", iq::test::AsCu8(received, 0.4F));
        // The file has no metadata beside it, so format and rate are given here. No
        // --frequency-offset is given: decode has to settle on the wanted channel by itself.
        std::vector<std::string> arguments{"decode", "--iq", "cu8", "--iq-rate", "220250"};
        arguments.insert(arguments.end(), row.Options.begin(), row.Options.end());
        arguments.push_back("recording.cu8");
        const TProgramRun run = Cli(arguments, directory);
        // Fatal, so a failure in the first row also ends the test before the second.
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        // Compared whole: a lost call, an extra one or a wrong digit each fails.
        EXPECT_EQ(Calls(run), calls) << run.Stdout;
    }
}

TEST(DecodeIq, SigmfRecordingsAndPipesAreReadAsRenderWroteThem) {
    TScratchDirectory directory;
    // The render command below spells out the same two numbers and has to be kept in step with
    // this list.
    const std::vector<std::string> calls{"123456", "654321"};
    ASSERT_EQ(
        Cli({"render", "--iq", "fm", "--iq-rate", "2202500", "--if", "-30000", "123456", "654321", "-o", "calls.cs16"},
            directory)
            .ExitStatus,
        0);
    // Its metadata gives the format and the rate.
    EXPECT_EQ(Calls(Cli({"decode", "--demod", "fm", "calls.cs16"}, directory)), calls);
    // A SigMF pair named as SigMF names them, by either file.
    std::filesystem::rename(directory.Path() / "calls.cs16", directory.Path() / "calls.sigmf-data");
    // render appended its suffix to the full file name, while a SigMF pair shares one base name.
    // Both files are moved, so the runs below cannot fall back on the old names.
    std::filesystem::rename(directory.Path() / "calls.cs16.sigmf-meta", directory.Path() / "calls.sigmf-meta");
    // Naming either file must lead decode to the other: the metadata holds no samples, and the
    // samples alone do not tell their format.
    EXPECT_EQ(Calls(Cli({"decode", "--demod", "fm", "calls.sigmf-meta"}, directory)), calls);
    EXPECT_EQ(Calls(Cli({"decode", "--demod", "fm", "calls.sigmf-data"}, directory)), calls);
    // A pipe, with the carrier given.
    std::ifstream file(directory.Path() / "calls.sigmf-data", std::ios::binary);
    TRunOptions piped = RunOptionsIn(directory);
    piped.Stdin = std::string(std::istreambuf_iterator<char>(file), {});
    // A pipe has no metadata file beside it, so format and rate must be given as options, equal to
    // those of the recording.
    const TProgramRun run =
        Cli({"decode", "--iq", "cs16", "--iq-rate", "2202500", "--demod", "fm", "--frequency-offset", "-37500", "-"},
            directory, piped);
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(Calls(run), calls);
}

TEST(DecodeIq, BadIqInputGetsOneLine) {
    TScratchDirectory directory;
    // render also writes metadata for this file, cu8 at 220250. Rows that name it can therefore
    // leave out --iq and --iq-rate, or contradict them.
    ASSERT_EQ(Cli({"render", "--iq", "am", "123456", "-o", "calls.cu8"}, directory).ExitStatus, 0);
    // Well-formed JSON whose data type is real, not complex, samples. No data file goes with it,
    // so the type must be refused before the samples are looked for.
    WriteWhole(directory.Path() / "bad.sigmf-meta", R"({"global":{"core:datatype":"ri16_le","core:sample_rate":1e6}})");
    struct TRow {
        std::vector<std::string> Arguments;
        std::string Named;
    };
    // Each row has one thing wrong for decode to name. The offset of 200000 lies beyond the 110125
    // Hz that a rate of 220250 covers on either side. missing.cu8 does not exist, yet the absent
    // rate is what must be reported; nowhere.cu8 has both options, so there the file is.
    const std::vector<TRow> rows{
        {{"--iq", "cu16", "--iq-rate", "220250", "calls.cu8"}, "--iq 'cu16'"},
        {{"--iq", "cu8", "--iq-rate", "1000", "calls.cu8"}, "--iq-rate '1000'"},
        {{"--iq", "cu8", "missing.cu8"}, "--iq-rate"},
        {{"--iq", "cs8", "calls.cu8"}, "differs from the recording's cu8"},
        {{"--iq-rate", "2202500", "calls.cu8"}, "differs from the recording's 220250"},
        {{"--iq", "cu8", "--iq-rate", "220250", "--rate", "8000", "calls.cu8"}, "--rate"},
        {{"--demod", "ssb", "calls.cu8"}, "--demod 'ssb'"},
        {{"--frequency-offset", "200000", "calls.cu8"}, "outside the recording's band"},
        {{"--frequency-offset", "x", "calls.cu8"}, "--frequency-offset 'x'"},
        {{"--demod", "fm", "-"}, "--demod is for IQ samples"},
        {{"bad.sigmf-meta"}, "ri16_le"},
        {{"--iq", "cu8", "--iq-rate", "220250", "nowhere.cu8"}, "no such file"},
        {{"--capture", "--iq", "cu8"}, "--capture"},
    };
    for (const TRow& row : rows) {
        std::vector<std::string> arguments{"decode"};
        arguments.insert(arguments.end(), row.Arguments.begin(), row.Arguments.end());
        // The joined arguments label a failure, since the rows have no names of their own.
        std::string shown;
        for (const auto& argument : row.Arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        TRunOptions options = RunOptionsIn(directory);
        // A single byte, less than one cu8 sample pair, for the rows that might read standard
        // input.
        options.Stdin = "x";
        const TProgramRun run = Cli(arguments, directory, options);
        EXPECT_EQ(run.ExitStatus, 2);
        // Counting newlines checks two things at once: there is a single line, and it is ended.
        EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 1) << run.Stderr;
        EXPECT_NE(run.Stderr.find(row.Named), std::string::npos) << run.Stderr;
        EXPECT_EQ(run.Stdout, "");
    }
}

}  // namespace
}  // namespace tonkarel::cli::test
