/*
 * Checks the tone sequences that make up an idle group and a call group. The expected groups are
 * built tone by tone with AppendTone on a second state and compared as samples. Appending is all
 * or nothing, so a refused group leaves no samples behind.
 */
#include "signal/ToneGroups.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "SignalTestSupport.h"
#include "signal/ToneSynth.h"

namespace tonkarel::signal {
namespace {

using test::TSamples;

TEST(ToneGroups, GroupLengths) {
    // The lengths are sums of tones: 2217 for the repeat tone plus 15435 for the idle tone makes
    // 17652, and 030303 is three times 2203 and 2212 plus a closing 4413.
    EXPECT_EQ(test::IdleGroup().size(), 17652U);  // the shortest group of all
    EXPECT_EQ(test::IdleGroup(1).size(), 17650U);
    EXPECT_EQ(test::CallGroup("030303").size(), 17658U);
    EXPECT_EQ(test::CallGroup("989898").size(), 17874U);  // the longest
}

TEST(ToneGroups, IdleGroupIsRepeatToneThenIdleTone) {
    auto tones = test::MakeState();
    AppendTone(tones, 1063, 100);
    AppendTone(tones, 1153, 700);
    EXPECT_TRUE(test::IdleGroup() == test::Held(tones));
}

TEST(ToneGroups, ADigitEqualToTheToneSentBeforeItBecomesTheRepeatTone) {
    struct TRow {
        std::string Call;
        std::vector<std::size_t> Indices;
    };
    // The comparison is with the tone sent, not with the digit: in 111111 the second 1 becomes
    // tone 10, so the third 1 differs from it and is sent plainly.
    const std::vector<TRow> rows{
        {"123456", {1, 2, 3, 4, 5, 6}}, {"112233", {1, 10, 2, 10, 3, 10}}, {"111111", {1, 10, 1, 10, 1, 10}},
        {"121212", {1, 2, 1, 2, 1, 2}}, {"000000", {0, 10, 0, 10, 0, 10}},
    };
    for (const TRow& row : rows) {
        auto tones = test::MakeState();
        for (const std::size_t index : row.Indices) AppendTone(tones, EurosignalToneTable[index], 100);
        AppendTone(tones, EurosignalToneTable[IdleToneIndex], 200);
        EXPECT_TRUE(test::CallGroup(row.Call) == test::Held(tones)) << row.Call;
    }
}

TEST(ToneGroups, AGroupIsAppendedWholeOrNotAtAll) {
    struct TRow {
        std::string Call;  // empty for the idle group
        std::uint16_t SampleRate;
    };
    const std::vector<TRow> rows{
        {"12a456", DefaultSampleRate},
        {"12345", DefaultSampleRate},
        {"1234567", DefaultSampleRate},
        {"", 2000},        // the repeat tone fits below half the rate, the idle tone does not
        {"000000", 2000},  // the digits fit, the closing idle tone does not
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "'" << row.Call << "' at " << row.SampleRate);
        auto state = test::MakeState(DefaultAmplitude, row.SampleRate);
        if (row.Call.empty())
            EXPECT_THROW(AppendIdleGroup(state), std::invalid_argument);
        else
            EXPECT_THROW(AppendCallGroup(state, row.Call), std::invalid_argument);
        // The call 000000 at rate 2000 could start, since 980 Hz is below half the rate, yet
        // nothing of it may remain.
        EXPECT_TRUE(state.PendingSamples.empty());
    }
}

}  // namespace
}  // namespace tonkarel::signal
