/*
 * Checks the samples of single tones, the refusal of bad settings, and the cache behind
 * AppendTone. A tone runs for at least its nominal length and then up to the next upward crossing
 * of the zero line, so its length depends on the frequency and, at quiet levels, on rounding.
 * ExtendedTone states that rule on its own as a reference, and ComputeTone gives the fresh samples
 * that the cached ones must equal.
 */
#include "signal/ToneSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "SignalTestSupport.h"
#include "signal/Amplitude.h"

namespace tonkarel::signal {
namespace {

using test::MakeState;
using test::TSamples;

TSamples AppendedTone(std::uint16_t frequency, std::uint16_t durationMs, std::uint8_t amplitude) {
    auto state = MakeState(amplitude);
    AppendTone(state, frequency, durationMs);
    return test::Held(state);
}

std::vector<std::uint8_t> SelectableAmplitudes() {
    std::vector<std::uint8_t> levels;
    for (int level = 0; level <= 120; ++level)
        if (IsSelectableAmplitude(level)) levels.push_back(static_cast<std::uint8_t>(level));
    return levels;
}

// First and Last pin the two ends of a tone, so a wrong starting phase or end shows even when the
// length is right.
struct TToneRow {
    std::uint16_t Frequency;
    std::uint16_t DurationMs;
    std::size_t Length;
    std::array<Sample, 4> First;
    std::array<Sample, 3> Last;
};

// Every tone the program requests, at 22025 frames per second and level 100.
constexpr std::array<TToneRow, 13> ToneRows{{
    {980, 100, 2203, {128, 156, 181, 202}, {64, 87, 114}},
    {903, 100, 2220, {128, 153, 177, 198}, {66, 89, 113}},
    {833, 100, 2221, {128, 152, 174, 193}, {62, 82, 104}},
    {767, 100, 2212, {128, 150, 170, 189}, {83, 104, 125}},
    {707, 100, 2212, {128, 148, 167, 185}, {74, 92, 111}},
    {652, 100, 2230, {128, 146, 164, 181}, {83, 100, 118}},
    {601, 100, 2236, {128, 145, 162, 177}, {87, 103, 120}},
    {554, 100, 2227, {128, 144, 159, 174}, {92, 107, 122}},
    {511, 100, 2242, {128, 143, 157, 170}, {95, 109, 124}},
    {471, 100, 2245, {128, 141, 155, 167}, {94, 107, 120}},
    {1063, 100, 2217, {128, 158, 185, 207}, {49, 71, 98}},
    {1153, 200, 4413, {128, 160, 189, 211}, {52, 77, 107}},
    {1153, 700, 15435, {128, 160, 189, 211}, {51, 75, 105}},
}};

TEST(ToneSynth, EveryRequestedToneHasItsLengthAndEnds) {
    for (const TToneRow& row : ToneRows) {
        SCOPED_TRACE(testing::Message() << row.Frequency << " Hz for " << row.DurationMs << " ms");
        // The nominal length for 100 ms is 22025 * 100 / 1000 = 2202 samples. At 980 Hz the sample
        // at index 2202 is 114, still below the zero line, and the next would reach it, so the
        // tone has 2203 samples.
        const TSamples tone = AppendedTone(row.Frequency, row.DurationMs, 100);
        ASSERT_EQ(tone.size(), row.Length);
        EXPECT_TRUE(std::equal(row.First.begin(), row.First.end(), tone.begin()));
        EXPECT_TRUE(std::equal(row.Last.begin(), row.Last.end(), tone.end() - 3));
        // The end rule does not depend on the level anywhere from 20 to 120.
        for (std::uint8_t level = 20; level <= 120; level += 10)
            EXPECT_EQ(AppendedTone(row.Frequency, row.DurationMs, level).size(), row.Length) << "level " << int{level};
    }
}

TEST(ToneSynth, QuietLevelsEndTheirTonesElsewhere) {
    struct TRow {
        std::uint8_t Amplitude;
        std::uint16_t Frequency;
        std::uint16_t DurationMs;
        std::size_t Length;
    };
    // At low levels a shallow negative value rounds to 128 and already counts as the upper half.
    // For 980 Hz at level 1, the sample at index 2201 (about -0.41) rounds to 128, so the crossing
    // came before the nominal 2202 samples and the tone runs on to the next one, at 2224. For 767
    // Hz at level 10 the same rounding ends the tone one sample sooner than at level 100.
    constexpr std::array<TRow, 5> rows{{
        {10, 767, 100, 2211},
        {10, 511, 100, 2241},
        {1, 980, 100, 2224},
        {1, 1063, 100, 2216},
        {1, 1153, 700, 15434},
    }};
    for (const TRow& row : rows)
        EXPECT_EQ(AppendedTone(row.Frequency, row.DurationMs, row.Amplitude).size(), row.Length)
            << row.Frequency << " Hz at level " << int{row.Amplitude};
}

TEST(ToneSynth, EveryToneSpansItsLevelAndEndsBelowTheZeroLine) {
    for (const std::uint8_t level : SelectableAmplitudes())
        for (const std::uint16_t frequency : EurosignalToneTable) {
            SCOPED_TRACE(testing::Message() << frequency << " Hz at level " << int{level});
            const TSamples tone = AppendedTone(frequency, 100, level);
            const auto [lowest, highest] = std::minmax_element(tone.begin(), tone.end());
            // Even 471 Hz passes through about 47 cycles in 100 ms, enough for some sample to
            // round to each full peak.
            EXPECT_EQ(*lowest, ZeroLine - level);
            EXPECT_EQ(*highest, ZeroLine + level);
            EXPECT_EQ(tone.front(), ZeroLine);
            // The next tone starts on the zero line, so ending below it keeps the join a rising
            // crossing.
            EXPECT_LT(tone.back(), ZeroLine);
        }
}

TEST(ToneSynth, BrokenPreconditionsAreRefusedAndAppendNothing) {
    struct TRow {
        std::uint16_t Frequency;
        std::uint16_t DurationMs;
        std::uint8_t Amplitude;
        std::uint16_t SampleRate;
    };
    constexpr std::array<TRow, 8> rows{{
        {0, 100, 100, 22025},    // never leaves the zero line
        {1000, 100, 100, 2000},  // exactly half the rate
        {1153, 100, 100, 2306},  // the idle tone just at half the rate
        {3000, 100, 100, 2000},  // above half the rate
        {1, 100, 100, 9},        // shorter than one sample
        {980, 0, 100, 22025},    // no length at all
        {980, 100, 0, 22025},    // level 0 stays on the zero line
        {980, 100, 128, 22025},  // samples would wrap round the byte
    }};
    for (const TRow& row : rows) {
        SCOPED_TRACE(testing::Message() << row.Frequency << " Hz, " << row.DurationMs << " ms, level "
                                        << int{row.Amplitude} << ", " << row.SampleRate << " frames per second");
        auto state = MakeState(row.Amplitude, row.SampleRate);
        // A sample already held shows that a refusal neither adds to the queue nor clears it.
        state.PendingSamples.append(Sample{7});
        EXPECT_THROW(AppendTone(state, row.Frequency, row.DurationMs), std::invalid_argument);
        EXPECT_EQ(test::Held(state), TSamples{7});
    }
    // The edges themselves are allowed.
    EXPECT_NO_THROW(ComputeTone(1153, 100, 100, 2307));
    // Rate 10 gives 10 * 100 / 1000 = 1 sample, the shortest nominal length allowed, while rate 9
    // above rounds down to 0.
    EXPECT_EQ(ComputeTone(1, 100, 1, 10).front(), ZeroLine);
}

// The tone as the formula reads, every step in extended precision.
TSamples ExtendedTone(std::uint16_t frequency, std::uint16_t durationMs, std::uint8_t amplitude, std::uint16_t rate) {
    // Only the angle step is rounded to double; multiplying it by the index and taking the sine
    // stay in long double.
    const double omega = static_cast<double>(frequency * 2.0L * std::numbers::pi_v<long double> / rate);
    const std::uint32_t nominal = std::uint32_t{rate} * durationMs / 1000U;
    TSamples tone;
    bool previousUpper = false;
    // The loop has no other limit, so frequency and level must let the samples leave the zero
    // line: at 0 Hz or level 0, with a nominal length above 0, it would never return.
    for (std::int64_t i = 0;; ++i) {
        const auto sample = static_cast<Sample>(static_cast<std::int64_t>(
            std::nearbyint(std::sin(static_cast<long double>(i) * omega) * amplitude + 128.0L)));
        // The crossing sample is not part of the tone, since the next tone begins on the zero line
        // itself.
        if (i >= nominal && sample >= 128 && !previousUpper) return tone;
        tone.push_back(sample);
        previousUpper = sample >= 128;
    }
}

TEST(ToneSynth, SamplesAreThoseOfTheExtendedPrecisionFormulaAtAnyRateAndLevel) {
    // The rate 2311 is just above 2306, twice the idle tone's 1153 Hz, and 65535 is the highest
    // the type holds; level 127 peaks at 255, the top of the byte.
    for (const std::uint16_t rate : {2311, 8000, 44100, 65535})
        for (const std::uint8_t level : {1, 37, 100, 127})
            for (const std::uint16_t frequency : EurosignalToneTable)
                ASSERT_TRUE(ComputeTone(frequency, 100, level, rate) == ExtendedTone(frequency, 100, level, rate))
                    << frequency << " Hz at level " << int{level} << ", " << rate << " frames per second";
}

TEST(ToneSynth, CachedTonesAreTheBytesComputedAfresh) {
    struct TRequest {
        std::uint16_t Frequency;
        std::uint16_t DurationMs;
    };
    std::vector<TRequest> requests;
    for (std::size_t index = 0; index <= RepeatToneIndex; ++index)
        requests.push_back({EurosignalToneTable[index], 100});
    requests.push_back({EurosignalToneTable[IdleToneIndex], 200});
    requests.push_back({EurosignalToneTable[IdleToneIndex], 700});

    // First a few levels whose tones all fit the cache, revisited so that a level missing from the
    // lookup would show; then every level twice over, more tones than it holds, so it starts again.
    std::vector<std::uint8_t> levels{100, 10, 1, 100, 120, 10};
    for (int round = 0; round < 2; ++round)
        for (const std::uint8_t level : SelectableAmplitudes()) levels.push_back(level);

    std::map<std::tuple<std::uint16_t, std::uint16_t, std::uint8_t>, TSamples> fresh;
    auto state = MakeState();
    TSamples expected;
    for (const std::uint8_t level : levels) {
        // One state serves all levels, so a cache that ignored the level would return samples of
        // an earlier one.
        state.Amplitude = level;
        for (const TRequest& request : requests) {
            auto [entry, added] = fresh.try_emplace({request.Frequency, request.DurationMs, level});
            // Each distinct tone is computed once and kept outside the state, so whatever the
            // cache drops does not affect the expected bytes.
            if (added) entry->second = ComputeTone(request.Frequency, request.DurationMs, level, DefaultSampleRate);
            // The second append asks for the tone just made, so a cached copy is compared as well
            // as a first computation.
            for (int copy = 0; copy < 2; ++copy) {
                AppendTone(state, request.Frequency, request.DurationMs);
                expected.insert(expected.end(), entry->second.begin(), entry->second.end());
            }
        }
    }
    EXPECT_TRUE(test::Held(state) == expected);
}

}  // namespace
}  // namespace tonkarel::signal
