// render --iq as an SDR and a receiver outside the program see it: the samples read as the tools
// define their formats, demodulated by the test's own detectors, decode to the calls; the signal
// stays inside its channel.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "IqPhysics.h"
#include "RunProgram.h"
#include "receiver/CallDecoder.h"

namespace tonkarel::cli::test {
namespace {

// A file that cannot be opened gives an empty string, not an error, so it is the callers' checks
// on the samples or the metadata that notice it.
std::string Content(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Feeds the decoder in blocks, as a live source would: 10000 samples go in as 4096, 4096 and 1808.
// Finish() must follow the last block, because a call may be completed only there. The audio has
// to be at 22025 samples a second.
std::vector<std::string> Heard(const std::vector<float>& audio) {
    receiver::TCallDecoder decoder(22025);
    std::vector<std::string> calls;
    for (std::size_t start = 0; start < audio.size(); start += 4096) {
        const std::size_t count = std::min<std::size_t>(4096, audio.size() - start);
        for (const auto& call : decoder.Feed(std::span(audio).subspan(start, count))) calls.push_back(call.Number);
    }
    for (const auto& call : decoder.Finish()) calls.push_back(call.Number);
    return calls;
}

// Renders the calls without IQ to a raw file, which has no header and one byte per sample, so its
// size in bytes is the number of samples. Lead-in and tail are left at their defaults, as they are
// in the IQ render this is compared with.
std::size_t EightBitLength(const std::vector<std::string>& calls) {
    TScratchDirectory directory;
    std::vector<std::string> arguments{"render", "-o", "x.raw"};
    arguments.insert(arguments.end(), calls.begin(), calls.end());
    EXPECT_EQ(Cli(arguments, directory).ExitStatus, 0);
    return std::filesystem::file_size(directory.Path() / "x.raw");
}

// Metadata is the text of the .sigmf-meta file and stays empty when the samples were piped.
struct TIqRender {
    std::vector<TComplex> Iq;
    std::string Metadata;
};

// Runs one IQ render that has to succeed and reads the samples back. The results are built before
// the scratch directory is removed on return, so the caller needs no file. `options` holds the
// calls as well as the IQ options.
TIqRender Render(const std::vector<std::string>& options, const std::string& format, bool pipe = false) {
    TScratchDirectory directory;
    std::vector<std::string> arguments{"render", "--iq-format", format};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // The format serves as the extension too: cs16 is written to x.cs16, with its metadata beside
    // it in x.cs16.sigmf-meta.
    arguments.insert(arguments.end(), {"-o", pipe ? "-" : "x." + format});
    TRunOptions run = RunOptionsIn(directory);
    // Standard output goes to a named file, so that piped samples are read back by the same path
    // as those of an ordinary output file.
    if (pipe) run.StdoutFile = directory.Path() / "piped";
    const TProgramRun done = Cli(arguments, directory, run);
    EXPECT_EQ(done.ExitStatus, 0) << done.Stderr;
    if (pipe) return {ReadIqBytes(Content(directory.Path() / "piped"), format), ""};
    return {ReadIqBytes(Content(directory.Path() / ("x." + format)), format),
            Content(directory.Path() / ("x." + format + ".sigmf-meta"))};
}

// Runs each row in all four sample formats, 24 renders in all. The detectors are given the
// parameters that the render should have used, so a wrong default or an ignored option gives them
// the wrong signal.
TEST(RenderIq, DemodulatedOutsideTheProgramItDecodesAsTheCalls) {
    struct TRow {
        std::string Modulation;
        std::string Rate;
        std::vector<std::string> Extra;
    };
    // The rates are 10 and 100 times 22025. The code below takes the detector settings from the
    // presence and the number of the Extra words, so a row with other values needs a change there
    // too.
    const std::vector<TRow> rows{
        {"am", "220250", {}},
        {"am", "2202500", {}},
        {"am", "220250", {"--if", "25000", "--modulation", "0.5"}},
        {"fm", "220250", {}},
        {"fm", "2202500", {}},
        {"fm", "220250", {"--if", "30000", "--deviation", "3000", "--offset", "0"}},
    };
    for (const TRow& row : rows) {
        for (const std::string format : {"cu8", "cs8", "cs16", "cf32"}) {
            std::string shown = row.Modulation + " " + row.Rate + " " + format;
            for (const auto& extra : row.Extra) shown += " " + extra;
            SCOPED_TRACE(shown);
            std::vector<std::string> options{"--iq", row.Modulation, "--iq-rate", row.Rate};
            options.insert(options.end(), row.Extra.begin(), row.Extra.end());
            options.insert(options.end(), {"123456", "112233"});
            const TIqRender rendered = Render(options, format);
            // 220250 / 22025 gives 10: that many IQ samples stand for one audio sample, and the
            // detectors need the figure to return to the decoder's rate.
            const int multiple = std::stoi(row.Rate) / 22025;
            ASSERT_FALSE(rendered.Iq.empty());
            // The 8-bit stream's length times the multiple, exactly.
            EXPECT_EQ(rendered.Iq.size(), EightBitLength({"123456", "112233"}) * static_cast<std::size_t>(multiple));
            std::vector<float> audio;
            if (row.Modulation == "am") {
                // Only the AM row with four extra words sets a depth, 0.5; the others use the
                // default of 0.92.
                const double depth = row.Extra.size() > 3 ? 0.5 : 0.92;
                audio = EnvelopeDetect(rendered.Iq, depth, multiple);
            } else {
                // Without options the FM carrier lies at -7500 Hz and the deviation is 5000 Hz.
                // The row with options puts the carrier at 30000 Hz, its --if with an --offset of
                // 0, and deviates by 3000 Hz.
                const bool given = !row.Extra.empty();
                audio = PhaseDifferenceDetect(rendered.Iq, std::stod(row.Rate), given ? 30000.0 : -7500.0,
                                              given ? 3000.0 : 5000.0, multiple);
            }
            EXPECT_EQ(Heard(audio), (std::vector<std::string>{"123456", "112233"}));
            EXPECT_NE(rendered.Metadata.find("\"core:sample_rate\": " + row.Rate), std::string::npos)
                << rendered.Metadata;
        }
    }
}

// Comparing the samples shows that the pipe carries neither a header nor metadata. The detector
// settings below are the defaults: a depth of 0.92 and ten IQ samples to one of audio.
TEST(RenderIq, DashPipesTheSamePlainSamples) {
    const TIqRender piped = Render({"--iq", "am", "123456"}, "cs16", true);
    const TIqRender file = Render({"--iq", "am", "123456"}, "cs16");
    EXPECT_EQ(piped.Iq, file.Iq);
    EXPECT_EQ(Heard(EnvelopeDetect(piped.Iq, 0.92, 10)), std::vector<std::string>{"123456"});
}

// The channels lie 25 kHz apart: 99 % of the power within 3 kHz for AM and 12.5 kHz for FM, and nothing
// above -50 dBc further than 12.5 kHz from the carrier. FM at the default 5 kHz deviation swings the idle
// tone (1153 Hz) with an index of 4.34, whose sixth pair of sidelines (+-6.9 kHz) carries just over the
// 1 % of the power that the measure leaves out: 99 % then needs 12.65 kHz. Up to 4.8 kHz it needs
// 11.7 kHz; that is where the 12.5 kHz bound is held. Beyond 12.5 kHz both deviations are far below -50 dBc.
TEST(RenderIq, TheSignalStaysInsideItsChannel) {
    struct TRow {
        std::vector<std::string> Modulation;
        double CarrierHz;
        double CarrierPower;  // of the unmodulated carrier at the file's scale
        double MostBandwidthHz;
    };
    // At a depth of 0.92 the AM envelope peaks at 1.92 times the carrier. Scaled so that this peak
    // is 1, the carrier has an amplitude of 1 / 1.92 and a power of about 0.27. FM has a constant
    // envelope, so its power is 1. The last row's 12700 Hz leaves a little room above the 12.65
    // kHz worked out above.
    const std::vector<TRow> rows{
        {{"--iq", "am"}, 0.0, 1.0 / (1.92 * 1.92), 3000.0},
        {{"--iq", "fm", "--deviation", "4800"}, -7500.0, 1.0, 12500.0},
        {{"--iq", "fm"}, -7500.0, 1.0, 12700.0},
    };
    for (const TRow& row : rows) {
        std::string shown;
        for (const auto& argument : row.Modulation) shown += argument + " ";
        SCOPED_TRACE(shown);
        std::vector<std::string> options = row.Modulation;
        options.insert(options.end(), {"--iq-rate", "220250", "123456", "989898", "000000", "471471"});
        // Floating-point samples keep the rounding to 8 or 16 bits out of the measured spectrum.
        const TIqRender rendered = Render(options, "cf32");
        const TSpectrum spectrum = PowerSpectrum(rendered.Iq, 220250, 1 << 14);
        const double bandwidth = OccupiedBandwidthHz(spectrum);
        EXPECT_LT(bandwidth, row.MostBandwidthHz);
        EXPECT_GT(bandwidth, 1000.0);  // the tones are there at all
        // Measured against the unmodulated carrier: -50 dBc is a hundred-thousandth of its power.
        const double spur = StrongestOutsideDb(spectrum, row.CarrierHz, 12500.0, row.CarrierPower);
        EXPECT_LT(spur, -50.0);
        // Printed on success too, so the log shows how much margin is left before a bound is
        // broken.
        std::cout << shown << ": 99 % of the power in " << bandwidth << " Hz, strongest beyond 12.5 kHz " << spur
                  << " dBc\n";
    }
}

// Each row changes a render that has a valid call, so the refusal is down to the IQ options. The
// last two rows leave out --iq to show that its dependent options are not silently ignored.
TEST(RenderIq, BadIqOptionsGetOneLineAndNoFile) {
    struct TRow {
        std::vector<std::string> Arguments;
        std::string Named;
    };
    // A rate of 48000 is no whole multiple of 22025. The FM row at 22025 fails on the band edge:
    // the default carrier at -7500 Hz deviating by 5000 Hz reaches -12500 Hz, but half the rate is
    // only 11012.5 Hz.
    const std::vector<TRow> rows{
        {{"--iq", "ssb", "--iq-format", "cs8"}, "--iq 'ssb'"},
        {{"--iq", "am", "--iq-format", "cs32"}, "--iq-format 'cs32'"},
        {{"--iq", "am", "--iq-format", "cs8", "--iq-rate", "48000"}, "--iq-rate '48000'"},
        {{"--iq", "am", "--iq-format", "cs8", "--iq-rate", "0"}, "--iq-rate '0'"},
        {{"--iq", "am", "--iq-format", "cs8", "--modulation", "1.5"}, "--modulation '1.5'"},
        {{"--iq", "am", "--iq-format", "cs8", "--modulation", "x"}, "--modulation 'x'"},
        {{"--iq", "fm", "--iq-format", "cs8", "--deviation", "0"}, "--deviation '0'"},
        {{"--iq", "fm", "--iq-format", "cs8", "--iq-rate", "22025"}, "beyond half the IQ rate"},
        {{"--iq", "am", "--iq-format", "cs8", "--if", "200000"}, "--if '200000'"},
        {{"--iq", "am", "--iq-format", "cs8", "--channel", "E"}, "--channel 'E'"},
        {{"--iq", "am", "--iq-format", "cs8", "--channel", "A", "--frequency", "87.3e6"}, "exclude each other"},
        {{"--iq", "am", "--iq-format", "cs8", "--rate", "8000"}, "--rate"},
        {{"--iq", "am"}, "--iq-format"},
        {{"--iq-rate", "220250"}, "--iq-rate needs --iq"},
        {{"--deviation", "3000"}, "--deviation needs --iq"},
    };
    for (const TRow& row : rows) {
        TScratchDirectory directory;
        std::vector<std::string> arguments{"render", "123456", "-o", "out.iq"};
        arguments.insert(arguments.end(), row.Arguments.begin(), row.Arguments.end());
        std::string shown;
        for (const auto& argument : row.Arguments) shown += argument + " ";
        SCOPED_TRACE(shown);
        const TProgramRun run = Cli(arguments, directory);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 1) << run.Stderr;
        EXPECT_NE(run.Stderr.find(row.Named), std::string::npos) << run.Stderr;
        EXPECT_TRUE(directory.Entries().empty());
    }
}

// The file is centred below the carrier by the intermediate frequency: 87.390 MHz for channel C
// less 20 kHz gives 87.370 MHz. The metadata has to give both figures.
TEST(RenderIq, TheMetadataNamesTheCentreOfTheBand) {
    const TIqRender rendered = Render({"--iq", "am", "--channel", "C", "--if", "20000", "123456"}, "cs8");
    EXPECT_NE(rendered.Metadata.find("\"core:frequency\": 87370000.0"), std::string::npos) << rendered.Metadata;
    EXPECT_NE(rendered.Metadata.find("carrier at 87.3900 MHz"), std::string::npos) << rendered.Metadata;
}

}  // namespace
}  // namespace tonkarel::cli::test
