/*
 * Runs the built tonkarel-cli render in scratch directories and compares what it writes, sample
 * for sample, with a stream generated in this process through the signal library. Files come back
 * through libsndfile, while output to "-" is compared as plain bytes. The other tests cover
 * refused input, failures while writing and a stop by signal; they look at the exit status, the
 * one line on standard error and what is left in the directory. The interruption test starts the
 * program in the background and waits until its temporary file has grown before it sends the
 * signal.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <BuildInfo.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "RunProgram.h"
#include "signal/SignalState.h"
#include "signal/ToneGroups.h"

namespace tonkarel::cli::test {
namespace {

using Samples = std::vector<signal::Sample>;

// The stream computed in this process: idle groups, the calls, idle groups.
Samples Stream(std::size_t leadIn, const std::vector<std::string>& calls, std::size_t tail, std::uint8_t amplitude,
               std::uint16_t rate) {
    // One state goes through all the append calls, and the tone table, amplitude and rate have to
    // be in it before the first group is added.
    signal::TSignalState state;
    state.ToneTable = signal::EurosignalToneTable;
    state.Amplitude = amplitude;
    state.SampleRate = rate;
    for (std::size_t i = 0; i < leadIn; ++i) signal::AppendIdleGroup(state);
    for (const auto& call : calls) signal::AppendCallGroup(state, call);
    for (std::size_t i = 0; i < tail; ++i) signal::AppendIdleGroup(state);
    // The view refers to samples held by the local state, so they are copied out before the state
    // goes.
    const auto held = state.PendingSamples.view();
    return Samples(held.begin(), held.end());
}

// Info holds what libsndfile reports about the file, Content its samples on the scale of
// signal::Sample.
struct TSoundFile {
    SF_INFO Info{};
    Samples Content;
};

// Reads any of the written formats back through libsndfile; a raw file needs its layout given.
TSoundFile ReadBack(const std::filesystem::path& path, const SF_INFO& rawLayout) {
    TSoundFile file;
    // For a WAV or FLAC file sf_open replaces these values with those of the header, so later
    // checks on Info are checks on the file. For a raw file they are the only description there
    // is.
    file.Info = rawLayout;
    SNDFILE* sound = sf_open(path.c_str(), SFM_READ, &file.Info);
    EXPECT_NE(sound, nullptr) << sf_strerror(nullptr);
    // The expectation above does not end the function, and a fatal assertion cannot be used in one
    // that returns a value. A file that did not open therefore comes back with empty Content.
    if (sound == nullptr) return file;
    std::vector<short> values(static_cast<std::size_t>(file.Info.frames));
    EXPECT_EQ(sf_read_short(sound, values.data(), file.Info.frames), file.Info.frames);
    sf_close(sound);
    // libsndfile puts an 8-bit sample in the upper byte of the short. An unsigned byte of 188 is
    // read as (188 - 128) * 256 = 15360; shifted right by 8 that is 60, and ZeroLine is added to
    // get back to the unsigned scale.
    for (const short value : values)
        file.Content.push_back(static_cast<signal::Sample>((value >> 8) + signal::ZeroLine));
    return file;
}

// Each row renders the same calls to another container with its own amplitude and rate, so an
// option that was ignored would show as a difference in the samples.
TEST(RenderCommand, WrittenFilesHoldTheStreamInTheirFormat) {
    struct TRow {
        std::string File;
        std::string Amplitude;
        std::string Rate;
        int Format;
    };
    // The upper-case RAW checks that the extension is matched without regard to case. Eight-bit
    // samples are unsigned in WAV and in this raw layout but signed in FLAC, hence PCM_S8 there.
    const std::vector<TRow> rows{
        {"calls.wav", "60", "22025", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
        {"calls.flac", "1", "8000", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8},
        {"calls.RAW", "120", "48000", SF_FORMAT_RAW | SF_FORMAT_PCM_U8},
    };
    const std::vector<std::string> calls{"123456", "112233", "000000"};
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.File);
        TScratchDirectory directory;
        std::vector<std::string> arguments{"render",      "--lead-in", "2",      "--tail", "1",     "--amplitude",
                                           row.Amplitude, "--rate",    row.Rate, "-o",     row.File};
        arguments.insert(arguments.end(), calls.begin(), calls.end());
        const TProgramRun run = Cli(arguments, directory);
        ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
        EXPECT_EQ(run.Stderr, "");
        EXPECT_EQ(directory.Entries(), std::vector<std::string>{row.File});  // nothing else left beside it

        const int rate = std::stoi(row.Rate);
        // The fields are frames, sample rate, channels, format, sections and seekable.
        const TSoundFile file = ReadBack(directory.Path() / row.File, SF_INFO{0, rate, 1, row.Format, 0, 0});
        EXPECT_EQ(file.Info.format, row.Format);
        EXPECT_EQ(file.Info.samplerate, rate);
        EXPECT_EQ(file.Info.channels, 1);
        // The 2 and 1 repeat the --lead-in and --tail given above. The casts lose nothing: the
        // largest amplitude, 120, fits in 8 bits and the highest rate, 48000, in 16.
        const auto expected =
            Stream(2, calls, 1, static_cast<std::uint8_t>(std::stoi(row.Amplitude)), static_cast<std::uint16_t>(rate));
        // Compared inside EXPECT_TRUE so that a failure prints the two lengths and not every
        // sample.
        EXPECT_TRUE(file.Content == expected)
            << file.Content.size() << " samples read, " << expected.size() << " expected";
    }
}

TEST(RenderCommand, DashWritesRawSamplesToStandardOutput) {
    TScratchDirectory directory;
    const TProgramRun run = Cli({"render", "--lead-in", "0", "123456", "989898", "-o", "-"}, directory);
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    // Neither --tail, --amplitude nor --rate was given, so this also fixes their defaults: one
    // idle group after the calls, amplitude 100 and 22025 samples a second.
    const auto expected = Stream(0, {"123456", "989898"}, 1, 100, 22025);
    // Byte for byte, so a header or a message mixed into standard output would fail here.
    EXPECT_TRUE(run.Stdout == std::string(expected.begin(), expected.end()));
    EXPECT_TRUE(directory.Entries().empty());
}

// Every row has to be refused before an output file appears, with a message that quotes the
// offending value or names the option or argument concerned.
TEST(RenderCommand, BadInputGetsOneLineNamingItStatusTwoAndNoFile) {
    struct TRow {
        std::vector<std::string> Arguments;
        std::string Named;  // the message must contain this
    };
    // The amplitude is not just a range: 15 is refused although the tests above render with 1, 60,
    // 100 and 120. A rate of 65536 is one more than the 16 bits of a sample rate can hold.
    const std::vector<TRow> rows{
        {{"render", "12a456", "-o", "out.wav"}, "'12a456'"},
        {{"render", "123456", "1234567", "-o", "out.wav"}, "'1234567'"},
        {{"render", "12345", "-o", "out.wav"}, "'12345'"},
        {{"render", "123456", "--amplitude", "15", "-o", "out.wav"}, "'15'"},
        {{"render", "123456", "--amplitude", "0", "-o", "out.wav"}, "--amplitude '0'"},
        {{"render", "123456", "--amplitude", "130", "-o", "out.wav"}, "'130'"},
        {{"render", "123456", "--rate", "2306", "-o", "out.wav"}, "--rate '2306'"},
        {{"render", "123456", "--rate", "65536", "-o", "out.wav"}, "'65536'"},
        {{"render", "123456", "--rate", "22k", "-o", "out.wav"}, "'22k'"},
        {{"render", "123456", "--lead-in", "-1", "-o", "out.wav"}, "--lead-in '-1'"},
        {{"render", "123456", "--tail", "x", "-o", "out.wav"}, "--tail 'x'"},
        {{"render", "123456", "-o", "out.mp3"}, "'out.mp3'"},
        {{"render", "123456", "-o", "noextension"}, "'noextension'"},
        {{"render", "123456", "-o", "missing/out.wav"}, "'missing/out.wav'"},
        // More samples than FLAC can count: refused before a byte is written.
        {{"render", "123456", "--tail", "4000000000", "-o", "out.flac"}, "'out.flac': a FLAC file holds at most"},
        {{"render", "123456", "--bogus", "-o", "out.wav"}, "--bogus"},
        {{"render", "-o", "out.wav"}, "CALL"},
        {{"render", "123456"}, "--output"},
        {{"bogus"}, "'bogus'"},
    };
    for (const TRow& row : rows) {
        TScratchDirectory directory;
        const TProgramRun run = Cli(row.Arguments, directory);
        std::string shown;
        for (const auto& argument : row.Arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        EXPECT_EQ(run.ExitStatus, 2);
        // Fatal because back() below must not be called on an empty string. One line feed in all,
        // standing at the very end, means exactly one complete line.
        ASSERT_FALSE(run.Stderr.empty());
        EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 1) << run.Stderr;
        EXPECT_EQ(run.Stderr.back(), '\n');
        EXPECT_NE(run.Stderr.find(row.Named), std::string::npos) << run.Stderr;
        EXPECT_EQ(run.Stdout, "");
        EXPECT_TRUE(directory.Entries().empty());
    }
}

// Each block has a directory of its own, so that Entries() shows only what that one failure left
// behind.
TEST(RenderCommand, AFailedRenderLeavesNothingHalfWritten) {
    // An existing file stays as it was when the render is refused.
    {
        TScratchDirectory directory;
        std::ofstream(directory.Path() / "calls.wav") << "earlier";
        const TProgramRun run = Cli({"render", "12345x", "-o", "calls.wav"}, directory);
        EXPECT_EQ(run.ExitStatus, 2);
        std::ifstream kept(directory.Path() / "calls.wav");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "earlier");
        EXPECT_EQ(directory.Entries(), std::vector<std::string>{"calls.wav"});
    }
    // The disk fills up part way through: the partial file goes again.
    {
        TScratchDirectory directory;
        TRunOptions limited;
        // The limit holds for every file the child writes, the one that captures its standard
        // error included, so it has to leave room for the message while being too small for the
        // rendered calls.
        limited.FileSizeLimit = 4096;
        const TProgramRun run = Cli({"render", "123456", "654321", "-o", "calls.flac"}, directory, limited);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_NE(run.Stderr.find("'calls.flac'"), std::string::npos) << run.Stderr;
        EXPECT_TRUE(directory.Entries().empty());
    }
    // The target is a directory: the rename is refused and the samples written go again.
    {
        TScratchDirectory directory;
        // A file cannot be renamed over a directory, so this failure comes only after the samples
        // have been written.
        std::filesystem::create_directory(directory.Path() / "taken.wav");
        const TProgramRun run = Cli({"render", "123456", "-o", "taken.wav"}, directory);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_NE(run.Stderr.find("'taken.wav'"), std::string::npos) << run.Stderr;
        EXPECT_EQ(directory.Entries(), std::vector<std::string>{"taken.wav"});
    }
    // Standard output cannot take the samples.
    {
        TScratchDirectory directory;
        TRunOptions full;
        // On Linux, /dev/full can be opened for writing, but every write to it fails as if the
        // disk were full.
        full.StdoutFile = "/dev/full";
        const TProgramRun run = Cli({"render", "123456", "-o", "-"}, directory, full);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_NE(run.Stderr.find("standard output"), std::string::npos) << run.Stderr;
    }
}

// Ctrl-C, SIGTERM or SIGHUP in the middle of a long render: the temporary file goes, one line says
// nothing was written, and the exit status is 128 + the signal's number.
TEST(RenderCommand, AnInterruptedRenderRemovesItsTemporaryFile) {
    // The expected statuses are 130, 143 and 129 for the usual signal numbers 2, 15 and 1.
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        TScratchDirectory directory;
        TRunOptions options;
        options.WorkingDirectory = directory.Path();
        // Some 5 GB if it ran to the end.
        TRunningProgram program(TONKAREL_CLI_PATH, {"render", "--tail", "300000", "123456", "-o", "big.wav"}, options);
        // The wait ends when samples are seen in the temporary file, when the program ends by
        // itself or after 20 seconds, so a render that never starts cannot hang the test.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool writing = false;
        while (!writing && !program.HasEnded() && std::chrono::steady_clock::now() < giveUp) {
            // Only the start of the temporary name is matched, as what follows it is not known
            // here. Its size is looked at too, so that the signal arrives during the writing and
            // not before.
            for (const std::string& name : directory.Entries()) {
                std::error_code ignored;
                writing = writing || (name.starts_with(".big.wav.part-") &&
                                      std::filesystem::file_size(directory.Path() / name, ignored) > 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A failure here leaves the test with the render possibly still running. The program was
        // declared after the directory, so it is destroyed first: the child is killed before its
        // directory is removed.
        ASSERT_TRUE(writing) << "the render never started writing";
        program.Signal(number);
        const TProgramRun run = program.Wait();
        // Wait() gives the same number for a program killed by the signal as for one that exits
        // with it. The message checked next shows that the program handled the signal itself.
        EXPECT_EQ(run.ExitStatus, 128 + number);
        // sigabbrev_np gives the name without its prefix, "INT" for SIGINT.
        EXPECT_EQ(run.Stderr, std::string("tonkarel-cli: stopped by SIG") + sigabbrev_np(number) +
                                  ": nothing was written to 'big.wav'\n");
        EXPECT_EQ(directory.Entries(), std::vector<std::string>{});
    }
}

TEST(RenderCommand, HelpAndVersion) {
    TScratchDirectory directory;
    const TProgramRun version = Cli({"--version"}, directory);
    EXPECT_EQ(version.ExitStatus, 0);
    EXPECT_EQ(version.Stdout, std::string("tonkarel-cli ") + build::Version + "\n");

    const TProgramRun help = Cli({"--help"}, directory);
    EXPECT_EQ(help.ExitStatus, 0);
    // Only key phrases are looked for, so the help can be reworded without changing the test as
    // long as these stay.
    for (const char* phrase : {"render", "six decimal digits", "Exit status"})
        EXPECT_NE(help.Stdout.find(phrase), std::string::npos) << phrase;

    const TProgramRun renderHelp = Cli({"render", "--help"}, directory);
    EXPECT_EQ(renderHelp.ExitStatus, 0);
    for (const char* phrase : {"--lead-in", "--tail", "--amplitude", "--rate", "-o,--output", ".wav", ".flac", ".raw",
                               "standard output", "--lead-in 0", "Exit status", "CALL"})
        EXPECT_NE(renderHelp.Stdout.find(phrase), std::string::npos) << phrase;
}

}  // namespace
}  // namespace tonkarel::cli::test
