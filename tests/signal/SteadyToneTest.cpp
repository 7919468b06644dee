// The steady tone as a meter on the output sees it: frequency from the zero crossings over ten
// seconds, the peak level, the phase after a long run against an ideal sine of the requested
// frequency, and the joins (between buffers, and between the steps of a tone sequence) fitted
// on both sides.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "signal/SignalState.h"
#include "signal/SteadyTone.h"
#include "support/ToneMeasure.h"

namespace tonkarel::signal::test {
namespace {

using TSamples = std::vector<Sample>;
using tonkarel::test::FitSine;
using tonkarel::test::MeasuredFrequency;
using tonkarel::test::PhaseDifference;

TSamples Render(TSteadyTone& tone, std::size_t count) {
    TSamples samples(count);
    tone.Fill(samples);
    return samples;
}

std::vector<double> DigitTones() {
    return std::vector<double>(EurosignalToneTable.begin(), EurosignalToneTable.begin() + 10);
}

TEST(SteadyTone, HoldsFrequencyLevelAndPhaseOverTenSeconds) {
    struct TRow {
        const char* Name;
        double Frequency;
        std::uint8_t Amplitude;
        std::uint32_t Rate;
    };
    const TRow rows[] = {
        {"digit 5", EurosignalToneTable[5], 100, 22025},
        {"idle", EurosignalToneTable[IdleToneIndex], 120, 22025},
        {"odd", 1234.5, 100, 22025},
        {"odd quiet", 1234.5, 1, 22025},
        {"repeat", EurosignalToneTable[RepeatToneIndex], 60, 48000},
        {"digit 0", EurosignalToneTable[0], 100, 8000},
        {"high odd", 3210.75, 80, 8000},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name + std::string(" at ") + std::to_string(row.Rate));
        TSteadyTone tone(row.Frequency, row.Amplitude, row.Rate);
        const TSamples samples = Render(tone, std::size_t{10} * row.Rate);
        EXPECT_NEAR(MeasuredFrequency(samples, row.Rate), row.Frequency, 0.01);
        EXPECT_EQ(*std::ranges::max_element(samples), ZeroLine + row.Amplitude);
        EXPECT_EQ(*std::ranges::min_element(samples), ZeroLine - row.Amplitude);
        // On the zero line going up, as every tone of the generator starts.
        EXPECT_EQ(samples[0], ZeroLine);
        EXPECT_GT(*std::ranges::find_if(samples, [](Sample s) { return s != ZeroLine; }), ZeroLine);
        // The last second's phase is the ideal sine's: no drift, however small, has built up.
        const std::size_t from = samples.size() - row.Rate;
        const double ideal = std::fmod(static_cast<double>(from) * row.Frequency / row.Rate, 1.0);
        const auto fit = FitSine(std::span(samples).subspan(from), row.Frequency, row.Rate);
        EXPECT_NEAR(PhaseDifference(fit.Phase, ideal), 0.0, row.Amplitude > 1 ? 0.002 : 0.02);
    }
}

TEST(SteadyTone, BufferSizesChangeNoSample) {
    struct TRow {
        const char* Name;
        std::vector<double> Frequencies;
    };
    const TRow rows[] = {{"one tone", {1234.5}}, {"digit tones in turn", DigitTones()}};
    for (const TRow& row : rows) {
        TSteadyTone whole(row.Frequencies, 100, 100, DefaultSampleRate);
        const TSamples expected = Render(whole, 2 * DefaultSampleRate);
        for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{2203}, std::size_t{4098}}) {
            SCOPED_TRACE(row.Name + std::string(" in buffers of ") + std::to_string(size));
            TSteadyTone tone(row.Frequencies, 100, 100, DefaultSampleRate);
            TSamples pieces;
            while (pieces.size() < expected.size()) {
                const TSamples piece = Render(tone, std::min(size, expected.size() - pieces.size()));
                pieces.insert(pieces.end(), piece.begin(), piece.end());
            }
            EXPECT_EQ(pieces, expected);
            EXPECT_EQ(tone.Position(), expected.size());
        }
    }
}

// Each 100 ms step (at the sample nearest its nominal end) is a clean sine of its digit's tone,
// digit 0 first, and starts at the phase where the step before it ended.
TEST(SteadyTone, DigitTonesInTurnJoinWithoutAPhaseJump) {
    for (const std::uint32_t rate : {std::uint32_t{22025}, std::uint32_t{48000}}) {
        SCOPED_TRACE(rate);
        const std::vector<double> digits = DigitTones();
        TSteadyTone tone(digits, 100, 100, rate);
        const TSamples samples = Render(tone, std::size_t{3} * rate);
        const auto boundary = [rate](std::uint64_t step) {
            return static_cast<std::size_t>((step * 100 * rate + 500) / 1000);
        };
        std::optional<double> phaseAtEnd;  // of the step before, carried on to this step's first sample
        for (std::uint64_t step = 0; step < 30; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const double frequency = digits[step % 10];
            const std::size_t first = boundary(step);
            const std::size_t length = boundary(step + 1) - first;
            const auto fit = FitSine(std::span(samples).subspan(first, length), frequency, rate);
            EXPECT_LT(fit.ResidualRms, 0.5);
            EXPECT_NEAR(fit.Amplitude, 100.0, 0.2);
            EXPECT_NEAR(PhaseDifference(fit.Phase, phaseAtEnd.value_or(0.0)), 0.0, 0.002);
            phaseAtEnd = fit.Phase + frequency * static_cast<double>(length) / rate;
        }
    }
}

TEST(SteadyTone, RefusesWhatCannotMakeATone) {
    struct TRow {
        const char* Name;
        std::vector<double> Frequencies;
        std::uint8_t Amplitude;
        std::uint32_t Rate;
    };
    const TRow rows[] = {
        {"no frequency", {}, 100, 22025},
        {"0 Hz", {0.0}, 100, 22025},
        {"below 0 Hz", {-440.0}, 100, 22025},
        {"half the rate", {11012.5}, 100, 22025},
        {"not a number", {std::numeric_limits<double>::quiet_NaN()}, 100, 22025},
        {"one of several too high", {980.0, 4000.0}, 100, 8000},
        {"level 0", {1000.0}, 0, 22025},
        {"level beyond a byte", {1000.0}, 128, 22025},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_THROW(TSteadyTone(row.Frequencies, 100, row.Amplitude, row.Rate), std::invalid_argument);
    }
    EXPECT_FALSE(SteadyToneFrequencyProblem(11012.4, 22025));
    EXPECT_EQ(SteadyToneFrequencyProblem(11012.5, 22025),
              "the frequency must be below half the rate, 11012.5 Hz at 22025 frames per second");
}

}  // namespace
}  // namespace tonkarel::signal::test
