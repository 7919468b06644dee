/*
 * Checks the floating-point tone signal against the 8-bit stream that signal::AppendCallGroup
 * makes at 22025 samples a second. EightBitCallGroup produces that reference, and the tests
 * compare values at the base rate, then lengths and waveforms at whole multiples of it. Tone
 * lengths are not round numbers, since a tone runs on past its nominal length to an upward zero
 * crossing, so the expected lengths are taken from the reference.
 */
#include "iq/ToneSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "signal/SignalState.h"
#include "signal/ToneGroups.h"

namespace tonkarel::iq {
namespace {

// Returns a copy, because the view points into the state's pending samples and the state ends with
// this function.
std::vector<std::uint8_t> EightBitCallGroup(std::string_view call, std::uint8_t amplitude) {
    signal::TSignalState state;
    state.ToneTable = signal::EurosignalToneTable;
    state.SampleRate = signal::DefaultSampleRate;
    state.Amplitude = amplitude;
    signal::AppendCallGroup(state, call);
    const auto view = state.PendingSamples.view();
    return {view.begin(), view.end()};
}

// At 22025 itself the tone signal, put on the 8-bit scale, is the 8-bit stream byte for byte: the same
// frequencies, phases and lengths.
TEST(IqToneSignal, AtTheBaseRateItIsTheEightBitStream) {
    for (std::uint8_t amplitude : {std::uint8_t{1}, std::uint8_t{100}, std::uint8_t{120}}) {
        for (const char* call : {"123456", "989898", "000000"}) {
            TIqToneSignal tones(22025, amplitude);
            std::vector<float> signal;
            tones.AppendCallGroup(call, signal);
            const auto bytes = EightBitCallGroup(call, amplitude);
            ASSERT_EQ(signal.size(), bytes.size()) << call;
            for (std::size_t i = 0; i < signal.size(); ++i) {
                // The float signal has its peak at 1 and its middle at 0, while the bytes are
                // centred on 128. At amplitude 100 a value of 0.5 becomes 178.
                const double value = static_cast<double>(signal[i]) * amplitude + 128.0;
                ASSERT_EQ(static_cast<int>(std::nearbyint(value)), bytes[i]) << call << " sample " << i;
            }
        }
    }
}

TEST(IqToneSignal, AtAMultipleEachToneLastsThatManyTimesAsLong) {
    struct TRow {
        std::uint32_t Rate;
        std::uint8_t Amplitude;
    };
    for (const TRow& row : {TRow{220250, 100}, TRow{2202500, 100}, TRow{44050, 1}}) {
        TIqToneSignal tones(row.Rate, row.Amplitude);
        const std::uint64_t multiple = row.Rate / 22025;
        // The amplitude changes the length, not just the loudness: 17650 samples at amplitude 1
        // against 17652 at 100. At 44050 the multiple is 2, so the idle group is 35300 samples
        // long.
        EXPECT_EQ(tones.IdleGroupLength(), (row.Amplitude == 1 ? 17650U : 17652U) * multiple);
        EXPECT_EQ(tones.CallGroupLength("989898"), EightBitCallGroup("989898", row.Amplitude).size() * multiple);
        std::vector<float> signal;
        tones.AppendIdleGroup(signal);
        EXPECT_EQ(signal.size(), tones.IdleGroupLength());
    }
}

// Each tone starts at phase zero going up and keeps its frequency: between its start and its
// last upward zero crossing lie a whole number of its cycles.
TEST(IqToneSignal, TonesStartAtPhaseZeroAndKeepTheirFrequency) {
    TIqToneSignal tones(220250, 100);
    std::vector<float> signal;
    tones.AppendCallGroup("123456", signal);
    struct TTone {
        double Frequency;
        std::size_t Nominal;  // at 22025
    };
    // Six digits at about 0.1 s each, then a closing 1153 Hz tone of twice that length: 2202 and
    // 4405 samples at 22025.
    const std::vector<TTone> expected{{903, 2202}, {833, 2202}, {767, 2202}, {707, 2202},
                                      {652, 2202}, {601, 2202}, {1153, 4405}};
    const auto bytes = EightBitCallGroup("123456", 100);
    std::size_t start = 0;
    std::size_t eightBitStart = 0;
    for (const auto& [frequency, nominal] : expected) {
        EXPECT_EQ(signal[start], 0.0F);
        EXPECT_GT(signal[start + 1], 0.0F);
        // The tone's length, from the 8-bit stream: past its nominal length, up to its first upward crossing.
        std::size_t eightBitEnd = eightBitStart + nominal;
        // An upward crossing is a byte below 128 followed by one at or above it. The last tone has
        // no successor, so the search may also stop at the end of the stream.
        while (eightBitEnd < bytes.size() && !(bytes[eightBitEnd] >= 128 && bytes[eightBitEnd - 1] < 128))
            ++eightBitEnd;
        const std::size_t end = start + (eightBitEnd - eightBitStart) * 10;
        // Spot checks spread over the tone are enough: the phase is counted from the tone's start,
        // so a small error in frequency would grow and show in the later ones.
        for (std::size_t i = start; i < end; i += 997) {
            const double value = std::sin(2.0 * M_PI * frequency * static_cast<double>(i - start) / 220250.0);
            ASSERT_NEAR(signal[i], value, 1e-6) << frequency << " Hz at " << i - start;
        }
        start = end;
        eightBitStart = eightBitEnd;
    }
    // The tones together must use up the whole signal, with no gap or tail.
    EXPECT_EQ(start, signal.size());
}

TEST(IqToneSignal, RefusesRatesThatAreNotMultiplesAndBadCalls) {
    // 22025 * 1001 is an exact multiple and is refused for its size; the other rates are zero or
    // not multiples.
    for (std::uint32_t rate : {0U, 22024U, 48000U, 220251U, 22025U * 1001U})
        EXPECT_THROW(TIqToneSignal(rate, 100), std::invalid_argument) << rate;
    EXPECT_THROW(TIqToneSignal(220250, 0), std::invalid_argument);
    TIqToneSignal tones(220250, 100);
    std::vector<float> signal;
    // The bad character comes last, after five good digits, so the check below shows that no part
    // of the call is left behind in the output.
    EXPECT_THROW(tones.AppendCallGroup("12345x", signal), std::invalid_argument);
    EXPECT_TRUE(signal.empty());
}

}  // namespace
}  // namespace tonkarel::iq
