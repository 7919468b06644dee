/*
 * Checks that buffers filled one after another from one tone state and one call source carry an
 * unbroken stream of whole groups. Fill calls FillBuffer repeatedly and joins the buffers, while
 * the expected stream is put together from groups made on separate states. Samples left over from
 * one fill stay in the state's PendingSamples and open the next buffer, so a test keeps the same
 * state through a whole stream. The last test covers the silence sent when no tone can be made.
 */
#include "signal/BufferFill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SignalTestSupport.h"

namespace tonkarel::signal {
namespace {

using test::TSamples;

// Shorter than any group at the default level and no divisor of one: four buffers take 16392
// samples of a 17652-sample idle group and leave 1260 for the fifth.
constexpr std::size_t DeviceBufferSize = 4098;

// The samples of `count` consecutive fills of `size` bytes.
TSamples Fill(TSignalState& state, TCallSource& calls, std::size_t count, std::size_t size = DeviceBufferSize) {
    TSamples stream;
    TSamples buffer(size);
    for (std::size_t i = 0; i < count; ++i) {
        FillBuffer(state, calls, buffer);
        stream.insert(stream.end(), buffer.begin(), buffer.end());
    }
    return stream;
}

// Covers digits that differ from their neighbours, pairs and runs of one digit, so both plain
// digit tones and the repeat tone occur, in groups of different lengths.
const std::vector<std::string> SomeCalls{"123456", "112233", "989898", "000000", "030303", "121212", "111111"};

TSamples CallsThenIdle(const std::vector<std::string>& calls, std::size_t idleGroups) {
    TSamples stream;
    for (const auto& call : calls) {
        const TSamples group = test::CallGroup(call);
        stream.insert(stream.end(), group.begin(), group.end());
    }
    const TSamples idle = test::Repeated(test::IdleGroup(), idleGroups);
    stream.insert(stream.end(), idle.begin(), idle.end());
    return stream;
}

TEST(BufferFill, TheStreamIsTheGroupsInOrderWhereverTheBuffersCutIt) {
    const TSamples expected = CallsThenIdle(SomeCalls, 3);
    // Buffers shorter and longer than a group: a long one gets as many groups as it needs.
    for (const std::size_t size : {std::size_t{1}, std::size_t{4097}, DeviceBufferSize, std::size_t{4099},
                                   std::size_t{17652}, std::size_t{50000}}) {
        SCOPED_TRACE(testing::Message() << "buffers of " << size);
        auto state = test::MakeState();
        test::TScriptedCalls calls(SomeCalls);
        // Rounds down so that the stream never runs past the expected samples: 177082 samples make
        // three buffers of 50000, and the remaining 27082 are not compared.
        const std::size_t count = expected.size() / size;
        const TSamples stream = Fill(state, calls, count, size);
        ASSERT_EQ(stream.size(), count * size);
        EXPECT_TRUE(stream == test::Prefix(expected, stream.size()));
    }
}

TEST(BufferFill, PrimingTakesACallAtOnceAndLeavesTheRestOfItsGroup) {
    auto state = test::MakeState();
    test::TScriptedCalls calls({"123456"});
    const TSamples first = Fill(state, calls, 1);
    // One buffer needs only 4098 of the call's 17744 samples, but the whole call leaves the queue
    // when its group is made.
    EXPECT_TRUE(calls.Queue.empty());
    EXPECT_TRUE(first == test::Prefix(test::CallGroup("123456"), DeviceBufferSize));

    auto idle = test::MakeState();
    test::TScriptedCalls none;
    Fill(idle, none, 4);
    EXPECT_EQ(idle.PendingSamples.size(), 17652U - 4 * DeviceBufferSize);
}

TEST(BufferFill, HeldQueueSendsIdleGroupsUntilReleased) {
    auto state = test::MakeState();
    test::TScriptedCalls calls({"123456", "112233"});
    calls.Paused = true;
    const TSamples whileHeld = Fill(state, calls, 10);
    EXPECT_EQ(calls.Queue.size(), 2U);
    calls.Paused = false;
    const TSamples afterwards = Fill(state, calls, 20);

    // Ten buffers drew three idle groups; the first top-up after the release takes the first call,
    // and once the queue is empty the idle pattern comes back.
    const TSamples expected = test::Concat({test::Repeated(test::IdleGroup(), 3), test::CallGroup("123456"),
                                            test::CallGroup("112233"), test::Repeated(test::IdleGroup(), 2)});
    // The 30 buffers hold 122940 samples and the seven expected groups 123721, so the comparison
    // reaches into the last idle group.
    EXPECT_TRUE(test::Concat({whileHeld, afterwards}) == test::Prefix(expected, 30 * DeviceBufferSize));
    EXPECT_TRUE(calls.Queue.empty());
}

TEST(BufferFill, ANewLevelAppliesOnlyToGroupsGeneratedAfterIt) {
    auto state = test::MakeState(100);
    test::TScriptedCalls none;
    const TSamples before = Fill(state, none, 4);  // one group generated, 1260 samples of it left over
    state.Amplitude = 10;
    const TSamples after = Fill(state, none, 4);
    // The 1260 old samples play out first, then 15132 samples at the new level fill the rest of
    // the four buffers.
    const TSamples expected = test::Concat({test::IdleGroup(100), test::IdleGroup(10)});
    EXPECT_TRUE(test::Concat({before, after}) == test::Prefix(expected, 8 * DeviceBufferSize));
}

TEST(BufferFill, MalformedEntriesAreDroppedReportedAndSkipped) {
    auto state = test::MakeState();
    test::TScriptedCalls calls({"12a456", "123456", "99", "", "1234567", "12345\n", "000000", "x"});
    // Twelve buffers reach past both good groups (35417 samples), so the fill must look for a
    // third call and drop the trailing x before it falls back to idle.
    const TSamples stream = Fill(state, calls, 12);

    // No sound of the bad entries, no half call: the good calls follow each other, then idle.
    const TSamples expected = CallsThenIdle({"123456", "000000"}, 2);
    EXPECT_TRUE(stream == test::Prefix(expected, stream.size()));
    ASSERT_EQ(calls.Rejected.size(), 6U);
    const std::vector<std::string> rejected{"12a456", "99", "", "1234567", "12345\n", "x"};
    for (std::size_t i = 0; i < rejected.size(); ++i) {
        EXPECT_EQ(calls.Rejected[i].first, rejected[i]);
        EXPECT_FALSE(calls.Rejected[i].second.empty());
    }
    EXPECT_NE(calls.Rejected[0].second.find("character 3"), std::string::npos) << calls.Rejected[0].second;
}

TEST(BufferFill, ADeviceGetsSilenceAndTheTextWhenTheStateCannotMakeTones) {
    auto state = test::MakeState();
    test::TScriptedCalls none;
    TSamples buffer(DeviceBufferSize, 0);
    EXPECT_FALSE(FillBufferOrSilence(state, none, buffer).has_value());
    EXPECT_TRUE(buffer == test::Prefix(test::IdleGroup(), DeviceBufferSize));

    // Without clearing, the 13554 samples left from the first buffer would fill the next one and
    // no tone would be attempted.
    state.PendingSamples.clear();
    state.Amplitude = 0;  // no tone could ever end
    std::ranges::fill(buffer, 0);
    const auto failure = FillBufferOrSilence(state, none, buffer);
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->empty());
    EXPECT_TRUE(std::ranges::all_of(buffer, [](Sample s) { return s == ZeroLine; }));
}

}  // namespace
}  // namespace tonkarel::signal
