/*
 * Checks the modulator by recomputing what its complex output should be: the magnitude of a sample
 * gives the envelope, and the turn from one sample to the next gives the frequency. Sine supplies
 * a test tone, a TModulation holds the settings, and TIqModulator turns tone samples into IQ
 * samples. The last test holds ModulationProblem and the constructor to the same verdict on which
 * settings can be sent.
 */
#include "iq/Modulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace tonkarel::iq {
namespace {

// Each sample is computed from its index in double, so rounding errors do not pile up over
// thousands of samples. The tone starts at zero and swings between -1 and 1.
std::vector<float> Sine(double frequency, double rate, std::size_t count) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    return samples;
}

TEST(IqModulator, AmAtTheCentreIsOnePlusMsOnIAlone) {
    const std::vector<float> tone = Sine(980, 220250, 5000);
    for (double depth : {0.92, 0.5, 1.0}) {
        TModulation am;
        am.Depth = depth;
        TIqModulator modulator(am, 220250);
        std::vector<TIqSample> iq;
        modulator.Modulate(tone, iq);
        ASSERT_EQ(iq.size(), tone.size());
        for (std::size_t i = 0; i < tone.size(); ++i) {
            // Dividing by 1 + depth keeps the peak at 1. At depth 0.92 a tone value of 1 gives
            // 1.92 / 1.92 = 1, and -1 gives 0.08 / 1.92, about 0.042.
            ASSERT_NEAR(iq[i].real(), (1.0 + depth * tone[i]) / (1.0 + depth), 1e-6) << depth << " " << i;
            ASSERT_EQ(iq[i].imag(), 0.0F);
        }
    }
}

TEST(IqModulator, AmOnAnIntermediateFrequencyKeepsItsEnvelopeAndTurnsAtThatRate) {
    const std::vector<float> tone = Sine(1153, 220250, 4000);
    TModulation am;
    am.IfHz = 25000;
    TIqModulator modulator(am, 220250);
    std::vector<TIqSample> iq;
    // In two blocks: the carrier's phase carries on.
    modulator.Modulate(std::span(tone).first(1234), iq);
    // The second call must append to iq, since the loop below indexes both blocks as one signal
    // and crosses the seam at sample 1234.
    modulator.Modulate(std::span(tone).subspan(1234), iq);
    for (std::size_t i = 1; i < tone.size(); ++i) {
        ASSERT_NEAR(std::abs(iq[i]), (1.0 + 0.92 * tone[i]) / 1.92, 1e-5) << i;
        // Multiplying by the conjugate of the previous sample leaves the phase step in radians,
        // and rate / 2 pi turns that into Hz. It is unambiguous only below half the rate, here
        // 110125 Hz.
        const double turn = std::arg(iq[i] * std::conj(iq[i - 1])) * 220250 / (2.0 * std::numbers::pi);
        ASSERT_NEAR(turn, 25000.0, 0.5) << i;
    }
}

TEST(IqModulator, FmFrequencyIsOffsetPlusDeviationTimesTheTone) {
    const std::vector<float> tone = Sine(707, 220250, 6000);
    TModulation fm;
    fm.Kind = TModulationKind::Fm;
    fm.IfHz = 10000;
    TIqModulator modulator(fm, 220250);
    std::vector<TIqSample> iq;
    modulator.Modulate(tone, iq);
    for (std::size_t i = 1; i < tone.size(); ++i) {
        ASSERT_NEAR(std::abs(iq[i]), 1.0, 1e-5);
        const double frequency = std::arg(iq[i] * std::conj(iq[i - 1])) * 220250 / (2.0 * std::numbers::pi);
        // The step into sample i comes from tone[i - 1]. With the default offset of -7500 Hz and
        // deviation of 5000 Hz the result runs from -2500 to 7500 Hz.
        ASSERT_NEAR(frequency, 10000.0 - 7500.0 + 5000.0 * tone[i - 1], 0.5) << i;
    }
}

TEST(IqModulator, RefusesWhatCannotBeSent) {
    struct TRow {
        TModulationKind Kind;
        double Depth, Deviation, IfHz, Rate;
        bool Sendable;
    };
    // The limit is half the rate on either side of zero. At 220250 that is 110125: a 1153 Hz
    // sideband on 109500 reaches 110653 and is refused, while on -108900 it reaches only -110053.
    // FM spans -12500 to -2500 Hz, too wide for 22025 but not for 44050.
    const std::vector<TRow> rows{
        {TModulationKind::Am, 0.92, 5000, 0, 22025, true},         // the base rate holds AM at the centre
        {TModulationKind::Am, 0.0, 5000, 0, 220250, false},        // no modulation
        {TModulationKind::Am, 1.01, 5000, 0, 220250, false},       // over-modulated
        {TModulationKind::Am, 0.92, 5000, 109500, 220250, false},  // its upper sideband beyond half the rate
        {TModulationKind::Am, 0.92, 5000, -108900, 220250, true},
        {TModulationKind::Am, 0.92, 5000, 109500, 2202500, true},
        {TModulationKind::Fm, 0.92, 0, 0, 220250, false},    // no deviation
        {TModulationKind::Fm, 0.92, 5000, 0, 22025, false},  // -7.5 kHz and 5 kHz do not fit
        {TModulationKind::Fm, 0.92, 5000, 0, 44050, true},
        {TModulationKind::Fm, 0.92, NAN, 0, 220250, false},
    };
    for (const TRow& row : rows) {
        // The values are given by position, so this depends on the order of the fields in
        // TModulation.
        TModulation modulation{row.Kind, row.Depth, row.Deviation, DefaultFmOffsetHz, row.IfHz};
        EXPECT_EQ(!ModulationProblem(modulation, row.Rate).has_value(), row.Sendable)
            << row.Depth << " " << row.Deviation << " " << row.IfHz << " " << row.Rate;
        if (!row.Sendable) {
            EXPECT_THROW(TIqModulator(modulation, row.Rate), std::invalid_argument);
        }
    }
    EXPECT_EQ(ModulationKindForName("am"), TModulationKind::Am);
    EXPECT_EQ(ModulationKindForName("fm"), TModulationKind::Fm);
    EXPECT_FALSE(ModulationKindForName("ssb"));
}

}  // namespace
}  // namespace tonkarel::iq
