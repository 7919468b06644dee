/*
 * Renders calls to IQ samples in memory and checks that they can be found and heard again.
 * Settings picks the modulation and the intermediate frequency, and test::RenderedIq turns calls
 * into samples. The CarrierSearch tests pass these straight to FindCarrier. The demodulator test
 * goes through Heard, which chains demodulator and call decoder, so a row passes only if the call
 * numbers come out complete and in order.
 */
#include "iq/Demodulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "IqRecording.h"
#include "iq/CarrierSearch.h"
#include "receiver/CallDecoder.h"

namespace tonkarel::iq {
namespace {

std::vector<std::string> Heard(TIqDemodulator& demodulator, const test::TComplexSamples& iq) {
    receiver::TCallDecoder decoder(demodulator.AudioRate());
    std::vector<std::string> calls;
    std::vector<float> audio;
    // Emptied after each pass, so that audio already decoded is not fed to the decoder again with
    // the next block.
    const auto hear = [&] {
        for (const auto& call : decoder.Feed(audio)) calls.push_back(call.Number);
        audio.clear();
    };
    for (std::size_t start = 0; start < iq.size(); start += 10000) {
        demodulator.Feed(std::span(iq).subspan(start, std::min<std::size_t>(10000, iq.size() - start)), audio);
        hear();
    }
    // The order matters: the demodulator's last audio must reach the decoder before the decoder is
    // finished, or the end of the last call could be lost.
    demodulator.Finish(audio);
    hear();
    for (const auto& call : decoder.Finish()) calls.push_back(call.Number);
    return calls;
}

TIqRenderSettings Settings(TModulationKind kind, double ifHz) {
    TIqRenderSettings settings;
    settings.Modulation.Kind = kind;
    settings.Modulation.IfHz = ifHz;
    return settings;
}

TEST(CarrierSearch, FindsTheCarrierWithinTheSpan) {
    struct TRow {
        TModulationKind Kind;
        double IfHz;
        double Tolerance;
    };
    for (const TRow& row : {TRow{TModulationKind::Am, 20000, 40}, TRow{TModulationKind::Am, -48000, 40},
                            TRow{TModulationKind::Fm, 30000, 1000}, TRow{TModulationKind::Fm, -20000, 1000}}) {
        const auto iq = test::RenderedIq({"123456"}, Settings(row.Kind, row.IfHz));
        const auto found = FindCarrier(iq, 220250, row.Kind);
        ASSERT_TRUE(found) << row.IfHz;
        // An AM carrier is expected at IfHz itself, an FM carrier DefaultFmOffsetHz away from it.
        const double carrier = row.IfHz + (row.Kind == TModulationKind::Fm ? DefaultFmOffsetHz : 0.0);
        EXPECT_NEAR(*found, carrier, row.Tolerance) << row.IfHz;
    }
    // A hundred zero samples hold no carrier: the result must be empty, not a guess.
    EXPECT_FALSE(FindCarrier(test::TComplexSamples(100), 220250, TModulationKind::Am));
}

TEST(CarrierSearch, OfTwoCarriersAlikeTheOneNearerTheCentre) {
    // Of the two, this carrier at -15000 Hz lies farther from the centre. The loops below index it
    // by the other's size, so it must be at least as long.
    const auto near = test::RenderedIq({"123456"}, Settings(TModulationKind::Am, -15000));
    auto both = test::RenderedIq({"654321"}, Settings(TModulationKind::Am, 10000));
    for (std::size_t i = 0; i < both.size(); ++i) both[i] += near[i] * 0.9F;  // the far one 1 dB stronger
    EXPECT_NEAR(*FindCarrier(both, 220250, TModulationKind::Am), 10000, 40);
    // This adds to the 0.9 already mixed in: the carrier at -15000 Hz now stands at 2.4 times its
    // rendered amplitude.
    for (std::size_t i = 0; i < both.size(); ++i) both[i] += near[i] * 1.5F;  // now 5 dB weaker: the strong one
    EXPECT_NEAR(*FindCarrier(both, 220250, TModulationKind::Am), -15000, 40);
}

TEST(IqDemodulator, HearsTheCallsFoundOrGiven) {
    struct TRow {
        TModulationKind Kind;
        double IfHz;
        // The carrier handed to the demodulator, not the intermediate frequency: the FM row at
        // 25000 Hz gives 17500. Empty leaves the demodulator to find it.
        std::optional<double> Given;
    };
    const std::vector<TRow> rows{
        {TModulationKind::Am, 0, std::nullopt},  {TModulationKind::Am, 33000, std::nullopt},
        {TModulationKind::Am, -20000, -20000.0}, {TModulationKind::Fm, 0, std::nullopt},
        {TModulationKind::Fm, 25000, 17500.0},   {TModulationKind::Fm, -40000, std::nullopt},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.IfHz);
        const auto iq = test::RenderedIq({"123456", "112233"}, Settings(row.Kind, row.IfHz));
        TIqDemodulator demodulator(220250, {row.Kind, row.Given});
        EXPECT_EQ(Heard(demodulator, iq), (std::vector<std::string>{"123456", "112233"}));
        EXPECT_NEAR(demodulator.AudioRate(), 220250.0 / 6, 1e-9);
    }
}

TEST(IqDemodulator, RefusesRatesAndOffsetsOutsideItsReach) {
    EXPECT_THROW(TIqDemodulator(31999, {}), std::invalid_argument);
    EXPECT_THROW(TIqDemodulator(1e9, {}), std::invalid_argument);
    // 120000 Hz lies beyond half the sample rate, 110125 Hz.
    EXPECT_THROW(TIqDemodulator(220250, {TModulationKind::Am, 120000.0}), std::invalid_argument);
    EXPECT_NO_THROW(TIqDemodulator(1024000, {}));
}

}  // namespace
}  // namespace tonkarel::iq
