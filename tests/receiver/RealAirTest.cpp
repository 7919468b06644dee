// The receiver on what real air adds, each a small fixture that today's receiver had to learn: a
// second transmitter's idle pattern, an echo, a clock past the tolerance; and streams that hold
// tones shaped almost like a call, which are not one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fixtures.h"
#include "Interference.h"
#include "receiver/CallDecoder.h"
#include "signal/SignalState.h"
#include "signal/ToneGroups.h"
#include "signal/ToneSynth.h"

namespace tonkarel::receiver::test {
namespace {

constexpr double Rate = 22025;

TEST(RealAir, ASecondTransmittersIdlePatternTenDbDownHidesNoCall) {
    const TRenderedStream sent = Render(RandomPlan(12, 61));
    std::vector<float> samples = sent.Samples;
    AddDelayed(samples, SecondTransmitter(samples.size(), Rate, false, 1), 3137, -10);
    const TScore score = Score(sent, DecodeAll(samples, Rate));
    EXPECT_EQ(score.Decoded, sent.Calls.size());
    EXPECT_EQ(score.Wrong, 0U);
}

TEST(RealAir, AnEchoFortyMillisecondsLateHidesNoCall) {
    const TRenderedStream sent = Render(RandomPlan(12, 67));
    std::vector<float> samples = sent.Samples;
    AddEcho(samples, Rate, 0.040, -6);
    const TScore score = Score(sent, DecodeAll(samples, Rate));
    EXPECT_EQ(score.Decoded, sent.Calls.size());
    EXPECT_EQ(score.Wrong, 0U);
}

// Past the clock tolerance a tone may fit its neighbour's frequency better than its own: such a
// call is dropped, never read with a wrong digit.
TEST(RealAir, ACallThreePercentOffIsDroppedNeverMisread) {
    const TRenderedStream sent = Render(RandomPlan(200, 5));
    for (const double factor : {0.964, 0.968, 1.028, 1.036})
        for (const bool noisy : {false, true}) {
            std::vector<float> samples = sent.Samples;
            if (noisy) AddNoise(samples, 0, 3);
            EXPECT_EQ(Score(sent, DecodeAll(samples, Rate * factor), factor).Wrong, 0U) << factor << " " << noisy;
        }
}

// A stream of pieces: the idle pattern, tones of the table by index, other frequencies, silence.
struct TPiece {
    enum class TKind { IdleGroup, Call, Tone, Frequency, Silence } Kind;
    std::string Call;
    std::size_t Tone = 0;
    std::uint16_t Hertz = 0;
    std::uint16_t Ms = 100;
};

std::vector<float> Stream(const std::vector<TPiece>& pieces) {
    signal::TSignalState state;
    state.ToneTable = signal::EurosignalToneTable;
    state.SampleRate = static_cast<std::uint16_t>(Rate);
    state.Amplitude = signal::DefaultAmplitude;
    std::vector<float> samples;
    for (const TPiece& piece : pieces) {
        switch (piece.Kind) {
            case TPiece::TKind::IdleGroup:
                signal::AppendIdleGroup(state);
                break;
            case TPiece::TKind::Call:
                signal::AppendCallGroup(state, piece.Call);
                break;
            case TPiece::TKind::Tone:
                signal::AppendTone(state, state.ToneTable[piece.Tone], piece.Ms);
                break;
            case TPiece::TKind::Frequency:
                signal::AppendTone(state, piece.Hertz, piece.Ms);
                break;
            case TPiece::TKind::Silence:
                for (int i = 0; i < piece.Ms * static_cast<int>(Rate) / 1000; ++i) state.PendingSamples.append(128);
                break;
        }
    }
    for (const std::uint8_t sample : state.PendingSamples.view())
        samples.push_back((static_cast<float>(sample) - 128.0F) / 128.0F);
    return samples;
}

// What comes before a call: the 200 ms of idle tone that end every call and idle group, whole.
// A seventh tone there, or a digit tone in its first half, makes the tones after it something other
// than a call.
TEST(RealAir, OnlyTheWholeIdleToneBeforeSixDigitsMakesACall) {
    using K = TPiece::TKind;
    const TPiece idle{K::IdleGroup, "", 0, 0, 0};
    const TPiece call{K::Call, "123456", 0, 0, 0};
    const TPiece idle100{K::Tone, "", IdleTone, 0, 100};
    struct TCase {
        const char* Name;
        std::vector<TPiece> Pieces;
        std::vector<std::string> Heard;
    };
    const std::vector<TCase> cases{
        {"idle before", {idle, call, idle}, {"123456"}},
        {"seven tones", {idle, {K::Tone, "", 7, 0, 100}, call, idle}, {}},
        {"a digit tone, then half the idle", {idle, {K::Tone, "", 7, 0, 100}, idle100, call, idle}, {}},
        {"silence, then half the idle", {idle, {K::Silence, "", 0, 0, 100}, idle100, call, idle}, {}},
        {"2000 Hz, then half the idle", {idle, {K::Frequency, "", 0, 2000, 100}, idle100, call, idle}, {}},
        // After a call comes the next call's first digit or the idle pattern's repeat tone.
        {"the idle tone going on after it", {idle, call, {K::Tone, "", IdleTone, 0, 600}}, {}},
    };
    for (const TCase& test : cases) EXPECT_EQ(Numbers(DecodeAll(Stream(test.Pieces), Rate)), test.Heard) << test.Name;
}

}  // namespace
}  // namespace tonkarel::receiver::test
