/*
 * Checks the rendering of a whole stream into a sink: idle groups, then calls, then idle groups.
 * RenderStream is compared with groups joined by hand and with the buffers FillBuffer produces for
 * the same calls, and RenderedLength must give the same count without a sink. TCollected gathers
 * the pieces in order and counts the writes; ManyCalls supplies call lists of a chosen length.
 */
#include "signal/StreamRender.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "SignalTestSupport.h"
#include "signal/BufferFill.h"

namespace tonkarel::signal {
namespace {

using test::TSamples;

class TCollected final : public TSampleSink {
public:
    void Write(std::span<const Sample> samples) override {
        Samples.insert(Samples.end(), samples.begin(), samples.end());
        ++Writes;
    }
    TSamples Samples;
    std::size_t Writes = 0;
};

std::vector<std::string> ManyCalls(std::size_t count) {
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < count; ++i) {
        // The remainder lies between 0 and 899999, so the number always has six digits: index 1
        // gives 107919, and index 114 wraps to 102766.
        std::string call = std::to_string(100000 + i * 7919 % 900000);
        calls.push_back(call);
    }
    return calls;
}

TEST(StreamRender, LeadInCallsAndTailInOrder) {
    const std::vector<std::string> calls{"123456", "111111"};
    auto state = test::MakeState();
    state.PendingSamples.append(Sample{1});  // left from earlier; a render starts afresh
    TCollected out;
    RenderStream(state, TRenderPlan{2, calls, 3}, out);
    const TSamples expected = test::Concat({test::Repeated(test::IdleGroup(), 2), test::CallGroup("123456"),
                                            test::CallGroup("111111"), test::Repeated(test::IdleGroup(), 3)});
    EXPECT_TRUE(out.Samples == expected);
    EXPECT_TRUE(state.PendingSamples.empty());
}

TEST(StreamRender, WithoutLeadInItIsWhatTheFillSendsAfterStart) {
    const auto calls = ManyCalls(40);  // long enough to be handed on in several pieces
    auto state = test::MakeState();
    TCollected out;
    RenderStream(state, TRenderPlan{0, calls, 1}, out);
    // More than one write makes sure that the comparison below covers the seams between pieces.
    EXPECT_GT(out.Writes, 1U);

    auto window = test::MakeState();
    test::TScriptedCalls queue(calls);
    TSamples sent;
    TSamples buffer(4098);
    // Whole buffers may overshoot the rendered length, so only that many samples are compared. The
    // single tail group matches the idle group the fill sends once its queue is empty.
    while (sent.size() < out.Samples.size()) {
        FillBuffer(window, queue, buffer);
        sent.insert(sent.end(), buffer.begin(), buffer.end());
    }
    EXPECT_TRUE(out.Samples == test::Prefix(sent, out.Samples.size()));
}

// The length is known before writing, so a format's limits can be checked first.
TEST(StreamRender, TheLengthIsKnownWithoutRendering) {
    struct TRow {
        std::uint64_t LeadIn;
        std::size_t Calls;
        std::uint64_t Tail;
        std::uint8_t Amplitude;
        std::uint16_t Rate;
    };
    for (const TRow row :
         {TRow{0, 0, 0, 100, 22025}, TRow{1, 3, 1, 100, 22025}, TRow{5, 40, 2, 1, 8000}, TRow{0, 7, 9, 120, 48000}}) {
        SCOPED_TRACE(testing::Message() << row.LeadIn << " " << row.Calls << " " << row.Tail << " at " << row.Rate);
        const std::vector<std::string> calls = ManyCalls(row.Calls);
        const TRenderPlan plan{row.LeadIn, calls, row.Tail};
        // Measuring and rendering get separate states, so nothing left by the first can help the
        // second.
        auto measured = test::MakeState(row.Amplitude, row.Rate);
        const std::uint64_t length = RenderedLength(measured, plan);
        EXPECT_TRUE(measured.PendingSamples.empty());
        auto rendered = test::MakeState(row.Amplitude, row.Rate);
        TCollected sink;
        RenderStream(rendered, plan, sink);
        EXPECT_EQ(length, sink.Samples.size());
    }
}

TEST(StreamRender, ABadCallIsRefusedBeforeAnythingIsWritten) {
    // The bad call comes second, behind a lead-in group and a good call, so zero writes shows that
    // the calls are checked before the first sample goes out.
    const std::vector<std::string> calls{"123456", "12345"};
    auto state = test::MakeState();
    TCollected out;
    EXPECT_THROW(RenderStream(state, TRenderPlan{1, calls, 1}, out), std::invalid_argument);
    EXPECT_EQ(out.Writes, 0U);
}

}  // namespace
}  // namespace tonkarel::signal
