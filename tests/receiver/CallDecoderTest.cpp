// The receiver against the generator: every call rendered comes back, at its time, whatever the
// level, the rate, the block size, the noise or the clock error; nothing comes out of noise,
// silence or sweeping tones.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "Fixtures.h"
#include "receiver/CallDecoder.h"

namespace tonkarel::receiver::test {
namespace {

// Calls that stress the repeat rule, sent directly after each other.
const std::vector<std::string> HardCalls{"111111", "000000", "989898", "121212",
                                         "123456", "112233", "030303", "999999"};

// The closing empty entry becomes an idle group in Render, so the last call does not end with the
// samples. Nothing is put between the calls, which leaves the decoder no pause to tell them apart
// by.
TGroupPlan BackToBack(const std::vector<std::string>& calls) {
    TGroupPlan plan{""};
    plan.insert(plan.end(), calls.begin(), calls.end());
    plan.emplace_back();
    return plan;
}

class RoundTrip : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(RoundTrip, EveryCallAtItsTimeAndLevel) {
    const auto [amplitude, rate] = GetParam();
    const TRenderedStream sent =
        Render(BackToBack(HardCalls), static_cast<std::uint8_t>(amplitude), static_cast<std::uint16_t>(rate));
    // Render produces the samples at the tested rate itself, so no resampling affects the times
    // and levels compared below.
    const auto heard = DecodeAll(sent.Samples, rate);
    ASSERT_EQ(Numbers(heard), HardCalls);
    // Render divides by 128, so this is the amplitude relative to full scale: 120 gives about -0.6
    // dB and 1 about -42.1 dB.
    const double level = 20 * std::log10(amplitude / 128.0);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_NEAR(heard[i].StartSeconds, sent.CallStarts[i], 0.010) << heard[i].Number;
        EXPECT_NEAR(heard[i].LevelDbfs, level, 1.0) << heard[i].Number;
        // Without noise, what the receiver takes for noise is the tones' own leakage into the others.
        EXPECT_GT(heard[i].SnrDb, 3.0) << heard[i].Number;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RoundTrip,
                         ::testing::Combine(::testing::Values(1, 10, 60, 120),
                                            ::testing::Values(22025, 8000, 48000, 11025)),
                         [](const auto& info) {
                             // GoogleTest needs unique names made of letters, digits and
                             // underscores, such as a10_r8000.
                             return "a" + std::to_string(std::get<0>(info.param)) + "_r" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(CallDecoder, NamesEachToneAsSentWithTheRepeatRule) {
    const TRenderedStream sent = Render(BackToBack({"112233", "121212"}));
    const auto heard = DecodeAll(sent.Samples, 22025);
    ASSERT_EQ(heard.size(), 2U);
    // A digit equal to the one before it goes out as the repeat tone R, at 1063 Hz, so 112233 is
    // heard as 1R2R3R. In 121212 no neighbours are equal, and R does not occur.
    const std::vector<std::pair<std::string, std::vector<double>>> expected{
        {"1R2R3R", {903, 1063, 833, 1063, 767, 1063}},
        {"121212", {903, 833, 903, 833, 903, 833}},
    };
    for (std::size_t call = 0; call < heard.size(); ++call)
        for (std::size_t tone = 0; tone < 6; ++tone) {
            EXPECT_EQ(heard[call].Tones[tone].Name, expected[call].first[tone]) << call << " " << tone;
            EXPECT_NEAR(heard[call].Tones[tone].Frequency, expected[call].second[tone], 2.0) << call << " " << tone;
        }
}

TEST(CallDecoder, BlockSizeChangesNothing) {
    const TRenderedStream sent = Render(RandomPlan(6, 3));
    const auto whole = DecodeAll(sent.Samples, 22025, sent.Samples.size());
    ASSERT_EQ(Numbers(whole), sent.Calls);
    // Calls and tones are cut at different places with each size, down to one sample per Feed, so
    // the decoder has to carry its state across blocks. Start times must agree as doubles, not
    // just roughly.
    for (std::size_t block : {1U, 7U, 110U, 4096U}) {
        const auto heard = DecodeAll(sent.Samples, 22025, block);
        ASSERT_EQ(heard.size(), whole.size()) << block;
        for (std::size_t i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].Number, whole[i].Number) << block;
            EXPECT_DOUBLE_EQ(heard[i].StartSeconds, whole[i].StartSeconds) << block;
        }
    }
}

TEST(CallDecoder, ACallRepeatedWithIdleBetweenIsHeardEachTime) {
    // The last two calls have no idle group between them. A decoder that merged equal neighbours
    // would return three calls here instead of four.
    const TRenderedStream sent = Render({"", "555555", "", "555555", "", "", "555555", "555555", ""});
    const auto heard = DecodeAll(sent.Samples, 22025);
    EXPECT_EQ(Numbers(heard), (std::vector<std::string>{"555555", "555555", "555555", "555555"}));
}

TEST(CallDecoder, ACallAtTheVeryStartOrEndOfTheStreamIsHeard) {
    // Without idle groups around them, the first call starts at sample 0 and the second ends with
    // the last sample. It may come out only in the Finish call that DecodeAll makes.
    const TRenderedStream sent = Render({"246802", "135791"});
    EXPECT_EQ(Numbers(DecodeAll(sent.Samples, 22025)), sent.Calls);
}

// Fixed seeds: the same noise every run.
class NoisyRoundTrip : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(NoisyRoundTrip, EveryCallInOrder) {
    const auto [snr, rate] = GetParam();
    // Each rate gets its own calls through the seed, while the two cases at 22025 share theirs and
    // differ only in the strength of the noise.
    const TRenderedStream sent = Render(RandomPlan(12, 17 + rate));
    std::vector<float> samples = rate == 22025 ? sent.Samples : Resample(sent.Samples, 22025, rate);
    // Noise goes in after resampling; added earlier, it would pass through the resampling filter
    // and lose part of its band, and the ratio would no longer be the one asked for.
    AddNoise(samples, snr, 5);
    const auto heard = DecodeAll(samples, rate);
    const TScore score = Score(sent, heard);
    // Together the two checks mean that no call was missed and nothing extra was heard.
    EXPECT_EQ(score.Decoded, sent.Calls.size());
    EXPECT_EQ(score.Wrong, 0U);
}

INSTANTIATE_TEST_SUITE_P(Snr, NoisyRoundTrip,
                         ::testing::Values(std::tuple{-10, 22025}, std::tuple{-14, 22025}, std::tuple{-9, 8000},
                                           std::tuple{-12, 48000}),
                         [](const auto& info) {
                             // A minus sign is not allowed in a test name, so -10 becomes m10dB.
                             // This works only while the ratios listed are negative.
                             return "m" + std::to_string(-std::get<0>(info.param)) + "dB_r" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(CallDecoder, TheSnrEstimateFollowsTheNoise) {
    const TRenderedStream sent = Render(RandomPlan(8, 23));
    for (const double snr : {-9.0, -3.0}) {
        // AddNoise works in place and measures the power of what it is given, so each ratio needs
        // a fresh copy of the clean samples.
        std::vector<float> samples = sent.Samples;
        AddNoise(samples, snr, 9);
        const auto heard = DecodeAll(samples, 22025);
        ASSERT_EQ(Numbers(heard), sent.Calls) << snr;
        for (const TDecodedCall& call : heard) EXPECT_NEAR(call.SnrDb, snr, 2.0) << snr;
    }
}

// A sound card whose clock is off raises or lowers every tone and shortens or stretches every
// length by the same factor: the same as telling the receiver the wrong rate.
class ClockError : public ::testing::TestWithParam<double> {};

TEST_P(ClockError, CallsAreHeardAndTheToneOffsetMeasured) {
    const double factor = GetParam();
    const TRenderedStream sent = Render(RandomPlan(8, 29));
    std::vector<float> samples = sent.Samples;
    AddNoise(samples, -6, 13);
    // The samples stay at 22025 while the decoder is told another rate, so frequencies scale by
    // the factor: at 1.02, a 903 Hz tone is read as about 921 Hz. Times shrink by the same factor,
    // so only numbers and frequencies are checked.
    const auto heard = DecodeAll(samples, 22025 * factor);
    ASSERT_EQ(Numbers(heard), sent.Calls);
    const auto frequencies = ToneFrequencies();
    for (const TDecodedCall& call : heard)
        for (const THeardTone& tone : call.Tones) {
            // R is not a digit and has an index of its own; digits index the table directly.
            const std::size_t index = tone.Name == 'R' ? RepeatTone : static_cast<std::size_t>(tone.Name - '0');
            // The tolerance is below half the 0.01 between neighbouring factors, so 1.01 cannot
            // pass for 1.02.
            EXPECT_NEAR(tone.Frequency / frequencies[index], factor, 0.004) << call.Number;
        }
}

INSTANTIATE_TEST_SUITE_P(Factors, ClockError, ::testing::Values(0.98, 0.99, 1.01, 1.02), [](const auto& info) {
    return "x" + std::to_string(static_cast<int>(std::lround(info.param * 100)));
});

TEST(CallDecoder, NothingFromNoiseSilenceOrSweepingTones) {
    constexpr double Rate = 22025;
    constexpr double Seconds = 60;
    const std::vector<float> silence(static_cast<std::size_t>(Seconds * Rate), 0.0F);
    EXPECT_TRUE(DecodeAll(silence, Rate).empty());

    std::vector<float> noise(silence.size(), 0.0F);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = i % 2 ? 0.25F : -0.25F;  // a level for the noise, at the top of the band
    // At -40 dB the noise has 100 times the amplitude of the alternating samples, a standard
    // deviation of 25 against 0.25, so the decoder gets practically noise alone. Plain silence
    // would have had no power to scale the noise by.
    AddNoise(noise, -40, 31);
    EXPECT_TRUE(DecodeAll(noise, Rate).empty());

    for (const std::uint32_t seed : {1U, 2U})
        EXPECT_TRUE(DecodeAll(SweepingSines(Seconds, Rate, seed), Rate).empty()) << seed;
}

TEST(CallDecoder, RatesTooLowToHearTheTonesAreRefused) {
    // A rate carries frequencies up to half its value: 2000 stops at 1000 Hz, below the 1063 Hz
    // repeat tone, while 2400 reaches 1200 Hz. NaN needs its own check because every ordered
    // comparison with it is false.
    EXPECT_TRUE(TCallDecoder::RateProblem(2000).has_value());
    EXPECT_TRUE(TCallDecoder::RateProblem(0).has_value());
    EXPECT_TRUE(TCallDecoder::RateProblem(std::nan("")).has_value());
    EXPECT_FALSE(TCallDecoder::RateProblem(2400).has_value());
    EXPECT_THROW(TCallDecoder{1000}, std::invalid_argument);
}

}  // namespace
}  // namespace tonkarel::receiver::test
