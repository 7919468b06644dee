/*
 * Checks RenderIq as a whole through a sink that keeps the bytes in memory: how much it writes,
 * that it repeats itself exactly, and that it refuses bad input before writing anything. The
 * expected length comes from the 8-bit renderer in signal/, so the two renderers are held to the
 * same timing.
 */
#include "iq/IqRender.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "signal/StreamRender.h"

namespace tonkarel::iq {
namespace {

class TCollect final : public TIqByteSink {
public:
    void Write(std::span<const std::uint8_t> bytes) override {
        Bytes.insert(Bytes.end(), bytes.begin(), bytes.end());
        ++Writes;
    }
    std::vector<std::uint8_t> Bytes;
    // Counts the calls, to tell a stream written in pieces from one written at once.
    std::size_t Writes = 0;
};

// The IQ stream has the 8-bit stream's length in every format, times the rate's multiple.
TEST(IqRender, LengthIsTheEightBitStreamsTimesTheMultiple) {
    const std::vector<std::string> calls{"123456", "989898"};
    const signal::TRenderPlan plan{1, calls, 2};
    signal::TSignalState state;
    state.ToneTable = signal::EurosignalToneTable;
    state.SampleRate = 22025;
    state.Amplitude = 100;
    const std::uint64_t eightBit = signal::RenderedLength(state, plan);
    for (TIqFormat format : {TIqFormat::Cu8, TIqFormat::Cs8, TIqFormat::Cs16, TIqFormat::Cf32}) {
        TIqRenderSettings settings;
        settings.Format = format;
        settings.Rate = 220250;
        // 220250 is ten times the 22025 set in the state above; the two rates must be changed
        // together.
        EXPECT_EQ(RenderedIqLength(plan, settings), eightBit * 10);
        TCollect sink;
        RenderIq(plan, settings, sink);
        EXPECT_EQ(sink.Bytes.size(), eightBit * 10 * InfoFor(format).BytesPerSample);
        EXPECT_GT(sink.Writes, 1U);  // in pieces, not at once
    }
}

TEST(IqRender, TheSameBytesEveryTime) {
    const std::vector<std::string> calls{"112233"};
    TIqRenderSettings settings;
    settings.Modulation.Kind = TModulationKind::Fm;
    settings.Modulation.IfHz = 20000;
    TCollect first, second;
    // Both renderings run in one process, so any phase or filter state left over from the first
    // would show in the second.
    RenderIq({0, calls, 0}, settings, first);
    RenderIq({0, calls, 0}, settings, second);
    EXPECT_EQ(first.Bytes, second.Bytes);
}

TEST(IqRender, NothingIsWrittenForABadCallOrSetting) {
    // The good call comes first: a renderer that checked each call only on reaching it would
    // already have written bytes.
    const std::vector<std::string> bad{"123456", "12345"};
    TCollect sink;
    EXPECT_THROW(RenderIq({1, bad, 1}, {}, sink), std::invalid_argument);
    const std::vector<std::string> good{"123456"};
    TIqRenderSettings settings;
    // 48000 is not a whole multiple of 22025.
    settings.Rate = 48000;
    EXPECT_THROW(RenderIq({1, good, 1}, settings, sink), std::invalid_argument);
    // Back to a rate that works, so that only the amplitude can cause the next throw.
    settings.Rate = 220250;
    settings.Amplitude = 0;
    EXPECT_THROW(RenderIq({1, good, 1}, settings, sink), std::invalid_argument);
    // One sink serves all three attempts, so this covers each of them.
    EXPECT_TRUE(sink.Bytes.empty());
}

}  // namespace
}  // namespace tonkarel::iq
