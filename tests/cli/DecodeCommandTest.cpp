// decode as a user runs it: render's output piped in, sound files at other rates and with more
// channels, JSON lines, --once, and bad input that ends with one line and status 2.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "signal/SignalState.h"
#include "signal/ToneGroups.h"
#include "support/PrivateAlsaConfig.h"
#include "support/PrivatePulseServer.h"

namespace tonkarel::cli::test {
namespace {

// Everything but standard input keeps its default, so a run with these options differs from a
// plain one in its input alone.
TRunOptions WithStdin(std::string input) {
    TRunOptions options;
    options.Stdin = std::move(input);
    return options;
}

// The stream of the calls at a rate, as 16-bit frames of the given channel count: the signal in the
// first channel, a loud steady 1153 Hz idle tone in the others, which must not be heard.
void WriteSoundFile(const std::filesystem::path& path, const std::vector<std::string>& calls, std::uint16_t rate,
                    int channels, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    // The append calls below are given only this state and a number, so the tone table, amplitude
    // and rate have to be set before the first of them.
    signal::TSignalState state;
    state.ToneTable = signal::EurosignalToneTable;
    state.Amplitude = signal::DefaultAmplitude;
    state.SampleRate = rate;
    signal::AppendIdleGroup(state);
    for (const auto& call : calls) signal::AppendCallGroup(state, call);
    signal::AppendIdleGroup(state);
    // Taken after the last append, so that it spans the whole stream: idle, the calls, idle.
    const auto samples = state.PendingSamples.view();
    std::vector<short> frames;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Unsigned 8-bit samples centred on 128 become signed 16-bit ones: 0 gives -32768, 128
        // gives 0 and 255 gives 32512, so the product always fits a short.
        frames.push_back(static_cast<short>((samples[i] - 128) * 256));
        // Starts at 1, so a mono file gets no idle tone. The tone's phase comes from the frame
        // index over the rate, which keeps it at 1153 Hz whatever the rate of the file.
        for (int channel = 1; channel < channels; ++channel)
            frames.push_back(
                static_cast<short>(20000 * std::sin(2 * 3.14159265358979 * 1153 * static_cast<double>(i) / rate)));
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // A fatal assertion returns from this helper only, and needs it to return void; the calling
    // test goes on. With no handle to ask, sf_strerror gives the reason of the last failed open.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // The count is in frames, not in shorts: with 6 channels the buffer holds six times
    // samples.size() values.
    sf_writef_short(file, frames.data(), static_cast<sf_count_t>(samples.size()));
    // Closing completes the header and flushes the data, so it must come before anything reads the
    // file.
    sf_close(file);
}

TEST(DecodeCommand, RenderPipedIntoDecodePrintsBothCalls) {
    TScratchDirectory directory;
    const TProgramRun rendered = Cli({"render", "123456", "654321", "-o", "-"}, directory);
    ASSERT_EQ(rendered.ExitStatus, 0) << rendered.Stderr;
    // Raw samples carry no rate of their own, so decode has to be told the one render used.
    const TProgramRun decoded = Cli({"decode", "--rate", "22025", "-"}, directory, WithStdin(rendered.Stdout));
    EXPECT_EQ(decoded.ExitStatus, 0) << decoded.Stderr;
    // The calls start 0.8014 s and 1.6071 s into the stream.
    EXPECT_EQ(decoded.Stdout, "0.802 123456\n1.608 654321\n");
    // A successful decode must leave standard error empty, so that a notice there fails the test
    // too.
    EXPECT_EQ(decoded.Stderr, "");
}

// What play sends, as the sound system received it: ALSA's file plugin over its null device is the
// default device of a HOME of the test's own.
TEST(DecodeCommand, WhatPlaySentIsHeardBack) {
    TScratchDirectory home;
    const auto captured = home.Path() / "sent.raw";
    // play writes to ALSA's file plugin over null, a device of an ALSA configuration of the test's own.
    tonkarel::test::UseNoSoundServer();
    tonkarel::test::TPrivateAlsaConfig alsa(home.Path());
    // The device has to be added before Apply, and under the same name that play is given below.
    alsa.AddFileDevice("tonkarel_out", captured);
    alsa.Apply();
    // Keeps a configuration directory named in the developer's own environment out of the run.
    unsetenv("XDG_CONFIG_HOME");
    // The last number comes twice. decode runs without --once here, so both must be printed, in
    // this order.
    const std::vector<std::string> calls{"123456", "989898", "000000", "000000"};
    std::vector<std::string> arguments{"play", "--device", "tonkarel_out", "--once"};
    arguments.insert(arguments.end(), calls.begin(), calls.end());
    const TProgramRun played = Cli(arguments, home);
    ASSERT_EQ(played.ExitStatus, 0) << played.Stderr;
    const TProgramRun decoded = Cli({"decode", "--rate", "22025", captured.string()}, home);
    EXPECT_EQ(decoded.ExitStatus, 0) << decoded.Stderr;
    std::vector<std::string> numbers;
    // Each line is a time, a space and the number: in "0.802 123456" the space is at 5, so the
    // text from 6 on is kept. A line without a space is kept whole, as npos + 1 wraps to 0, and
    // then shows up in the comparison.
    for (const auto& line : Lines(decoded.Stdout)) numbers.push_back(line.substr(line.find(' ') + 1));
    EXPECT_EQ(numbers, calls);
}

TEST(DecodeCommand, SoundFilesAtOtherRatesAndTheFirstOfSeveralChannels) {
    TScratchDirectory directory;
    const std::vector<std::string> calls{"000000", "989898", "121212"};
    // The rates have to fit 16 bits; 48000 does, as the limit is 65535.
    for (const auto& [rate, channels] : std::vector<std::pair<std::uint16_t, int>>{{8000, 1}, {48000, 2}, {44100, 6}}) {
        const auto path = directory.Path() / ("calls-" + std::to_string(rate) + ".wav");
        WriteSoundFile(path, calls, rate, channels);
        // No --rate here: the header of the file gives it, and decode refuses the option for a
        // sound file.
        const TProgramRun decoded = Cli({"decode", path.string()}, directory);
        EXPECT_EQ(decoded.ExitStatus, 0) << decoded.Stderr;
        std::vector<std::string> numbers;
        for (const auto& line : Lines(decoded.Stdout)) numbers.push_back(line.substr(line.find(' ') + 1));
        EXPECT_EQ(numbers, calls) << rate;
    }
}

std::string FileText(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as they are. A file that cannot be opened yields an empty
    // string, not an error.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// For tests that compare which numbers were heard and in what order, and leave the times aside.
std::vector<std::string> NumbersOf(const std::string& printed) {
    std::vector<std::string> numbers;
    for (const auto& line : Lines(printed)) numbers.push_back(line.substr(line.find(' ') + 1));
    return numbers;
}

// What a recorder or a converter pipes in: a WAV file (as arecord and sox write by default, its
// lengths unknown), a FLAC file, raw signed 16-bit (rtl_fm) and 32-bit float samples.
TEST(DecodeCommand, SoundFilesAndRawFormatsOnStandardInput) {
    TScratchDirectory directory;
    const std::vector<std::string> calls{"130093", "445566"};
    WriteSoundFile(directory.Path() / "calls.wav", calls, 8000, 2);
    WriteSoundFile(directory.Path() / "calls.flac", calls, 22025, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    // A copy is changed, so that the file on disk keeps its true lengths for the first case below.
    std::string streamed = FileText(directory.Path() / "calls.wav");
    // A pipe's writer cannot know the lengths: RIFF and data sizes all ones.
    for (const std::size_t at : {std::size_t{4}, streamed.find("data") + 4})
        streamed.replace(at, 4, "\xff\xff\xff\xff");

    const TProgramRun raw = Cli({"render", "--rate", "8000", "130093", "445566", "-o", "-"}, directory);
    ASSERT_EQ(raw.ExitStatus, 0) << raw.Stderr;
    std::string s16, f32;
    for (const char byte : raw.Stdout) {
        // The byte goes through unsigned char because a plain char may be signed. 0 becomes -1.0,
        // 128 becomes 0.0 and 255 becomes 127/128, about 0.992.
        const float value = (static_cast<float>(static_cast<unsigned char>(byte)) - 128.0F) / 128.0F;
        // Scaling by 32767 rather than 32768 keeps both ends in range: -1.0 gives -32767 and 0.992
        // gives 32511.
        const auto sample = static_cast<std::int16_t>(value * 32767);
        s16.append(reinterpret_cast<const char*>(&sample), sizeof sample);
        f32.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    // Sound files are recognised from their content and need no options, while raw samples need
    // both format and rate. Standard input is asked for with "-" in some cases and by naming no
    // file in others; both must work.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"decode", "-"}, FileText(directory.Path() / "calls.wav")},
        {{"decode"}, streamed},
        {{"decode", "-"}, FileText(directory.Path() / "calls.flac")},
        {{"decode", "--format", "s16", "--rate", "8000", "-"}, s16},
        {{"decode", "--format", "f32", "--rate", "8000"}, f32},
    };
    for (const auto& [arguments, input] : cases) {
        const TProgramRun decoded = Cli(arguments, directory, WithStdin(input));
        EXPECT_EQ(decoded.ExitStatus, 0) << decoded.Stderr;
        EXPECT_EQ(NumbersOf(decoded.Stdout), calls) << arguments.back();
        EXPECT_EQ(decoded.Stderr, "");
    }
}

TEST(DecodeCommand, JsonLinesCarryTimeLevelSnrAndTonesAndOnceFoldsRepeats) {
    TScratchDirectory directory;
    // A lead-in of 0 puts the first call at the very start, which the times of 0 below rely on.
    // The amplitude of 60 sets the level expected there.
    const TProgramRun rendered = Cli(
        {"render", "--amplitude", "60", "--lead-in", "0", "112233", "112233", "112233", "445566", "-o", "calls.raw"},
        directory);
    ASSERT_EQ(rendered.ExitStatus, 0) << rendered.Stderr;

    const TProgramRun all = Cli({"decode", "--json", "calls.raw"}, directory);
    ASSERT_EQ(all.ExitStatus, 0) << all.Stderr;
    const auto lines = Lines(all.Stdout);
    // Fatal, because lines[0] and lines[3] are read below. Without --once, all three copies of
    // 112233 count.
    ASSERT_EQ(lines.size(), 4U) << all.Stdout;
    const auto first = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(first["call"], "112233");
    EXPECT_DOUBLE_EQ(first["time"].get<double>(), 0.0);
    // Level is relative to a full scale of 128: 20 log10(60 / 128) is about -6.6 dBFS.
    EXPECT_NEAR(first["level_dbfs"].get<double>(), 20 * std::log10(60.0 / 128), 0.5);
    EXPECT_TRUE(first["snr_db"].is_number());
    ASSERT_EQ(first["tones"].size(), 6U);
    // The second digit of 112233 repeats the first and is sent as the tone R, not as the tone of 1
    // again. The call above must still read as the digits.
    EXPECT_EQ(first["tones"][1]["tone"], "R");
    EXPECT_NEAR(first["tones"][1]["hz"].get<double>(), 1063, 1.0);
    EXPECT_EQ(nlohmann::json::parse(lines[3])["call"], "445566");

    const TProgramRun once = Cli({"decode", "--once", "calls.raw"}, directory);
    ASSERT_EQ(once.ExitStatus, 0) << once.Stderr;
    const auto onceLines = Lines(once.Stdout);
    // Four calls fold into two lines, as the three equal ones follow each other.
    ASSERT_EQ(onceLines.size(), 2U) << once.Stdout;
    // The folded line keeps the time of the first copy.
    EXPECT_EQ(onceLines[0], "0.000 112233");
    EXPECT_EQ(onceLines[1].substr(onceLines[1].find(' ') + 1), "445566");
}

TEST(DecodeCommand, AMissingFileIsSaidInOurWords) {
    TScratchDirectory directory;
    const TProgramRun run = Cli({"decode", "nosuch.wav"}, directory);
    EXPECT_EQ(run.ExitStatus, 2);
    // The whole text is compared, with the program's name and the final newline, so a library's
    // wording of the error would fail.
    EXPECT_EQ(run.Stderr, "tonkarel-cli: cannot read 'nosuch.wav': no such file\n");
}

TEST(DecodeCommand, BadInputIsOneLineAndStatusTwoWithNothingOnStandardOutput) {
    TScratchDirectory directory;
    {
        // The enclosing block closes the stream, so the text is on disk before decode reads it.
        std::ofstream text(directory.Path() / "notes.txt");
        text << "not a sound file\n";
    }
    WriteSoundFile(directory.Path() / "calls.wav", {"123456"}, 8000, 1);
    {
        // A well-formed file of one second of silence, 2000 frames at 2000 Hz, so that its rate is
        // the only reason to refuse it.
        SF_INFO info{};
        info.samplerate = 2000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open((directory.Path() / "slow.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        const std::vector<short> silence(2000, 0);
        sf_writef_short(file, silence.data(), 2000);
        sf_close(file);
    }
    // Each case pairs the arguments with a text the message must contain. calls.wav is a good file
    // at 8000 Hz: --rate 8000 is refused although it agrees with the header.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"decode", "missing.wav"}, "missing.wav"},
        {{"decode", "notes.txt"}, "notes.txt"},
        {{"decode", "slow.wav"}, "2000"},
        {{"decode", "--rate", "1000", "-"}, "--rate"},
        {{"decode", "--rate", "fast", "-"}, "--rate"},
        {{"decode", "--rate", "8000", "calls.wav"}, "--rate"},
        {{"decode", "--json", "missing.raw"}, "missing.raw"},
        {{"decode", "--format", "s8", "-"}, "--format"},
        {{"decode", "--format", "s16", "calls.wav"}, "--format"},
    };
    for (const auto& [arguments, named] : cases) {
        // Every case gets the same input, 100 bytes at the mid-level of unsigned 8-bit samples. It
        // is valid raw input, so the cases that name "-" can fail only by their options.
        const TProgramRun run = Cli(arguments, directory, WithStdin(std::string(100, '\x80')));
        EXPECT_EQ(run.ExitStatus, 2) << arguments[1];
        EXPECT_EQ(run.Stdout, "") << arguments[1];
        EXPECT_EQ(Lines(run.Stderr).size(), 1U) << run.Stderr;
        EXPECT_NE(run.Stderr.find(named), std::string::npos) << run.Stderr;
    }
}

}  // namespace
}  // namespace tonkarel::cli::test
