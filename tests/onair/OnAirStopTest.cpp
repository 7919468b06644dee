// How a run ends early: one stop lets the buffers at the device play out, a second cuts them off,
// a stop can let the call on air finish first, and a device that goes away ends the run with the
// calls it did not send.

#include "OnAirFixture.h"

namespace tonkarel::onair::test {
namespace {

const std::vector<std::string> ThreeCalls{"123456", "112233", "989898"};

TEST_F(OnAirTest, OneStopLetsTheBuffersAtTheDevicePlayOut) {
    TTestFeed feed(ThreeCalls);
    TOnAir engine(Options(1), feed, Listener);
    const TOnAirResult result = Run(engine, [&](int played) {
        if (played == 1) Stop(engine);
    });
    EXPECT_FALSE(result.Failure);
    EXPECT_FALSE(result.CutOff);
    EXPECT_EQ(Device.CountOf("waveOutReset"), 0u) << "the buffers at the device were cut off";
    EXPECT_TRUE(Device.IsClosed());
    // Four buffers were at the device at the stop, and one more was filled as the first played.
    EXPECT_EQ(Device.Writes().size(), 5u);
    // The first call was cut short; the others never left the queue.
    EXPECT_EQ(result.Unsent, ThreeCalls);
    EXPECT_EQ(Listener.Lines(), (std::vector<std::string>{"on air 123456"}));
}

TEST_F(OnAirTest, ASecondStopCutsTheSoundOffAndSaysWhichSignal) {
    TTestFeed feed(ThreeCalls);
    TOnAir engine(Options(1), feed, Listener);
    const TOnAirResult result = Run(engine, [&](int played) {
        if (played == 1) Stop(engine, Sigint);
        if (played == 2) Stop(engine, Sigterm);
    });
    EXPECT_TRUE(result.CutOff);
    EXPECT_EQ(result.StopSignal, Sigterm);
    EXPECT_FALSE(result.Failure);
    EXPECT_GE(Device.CountOf("waveOutReset"), 1u);
    EXPECT_TRUE(Device.IsClosed());
    EXPECT_EQ(result.Unsent, ThreeCalls);
}

TEST_F(OnAirTest, AStopCanLetTheCallOnAirFinishWithItsTail) {
    TTestFeed feed(ThreeCalls);
    TOnAirOptions options = Options(1, 1);
    options.FinishCallOnStop = true;
    TOnAir engine(options, feed, Listener);
    const TOnAirResult result = Run(engine, [&](int played) {
        if (played == 2) Stop(engine);
    });
    EXPECT_FALSE(result.Failure);
    EXPECT_FALSE(result.CutOff);
    EXPECT_EQ(Listener.Lines(), (std::vector<std::string>{"on air 123456", "done 123456"}));
    EXPECT_EQ(result.Unsent, (std::vector<std::string>{"112233", "989898"}));
    // Nothing of the second call went out: the first, then idle.
    const Samples written = Device.WrittenBytes();
    const Samples expected = Stream(1, {"123456"}, 4);
    ASSERT_LE(written.size(), expected.size());
    const auto mismatch = std::mismatch(written.begin(), written.end(), expected.begin());
    EXPECT_EQ(mismatch.first, written.end())
        << "differs at sample " << (mismatch.first - written.begin()) << " of " << written.size();
    // A second stop still cuts the sound off at once.
    TTestFeed again(ThreeCalls);
    TRecordingListener listener;
    TOnAir cut(options, again, listener);
    const TOnAirResult cutOff = Run(cut, [&](int played) {
        if (played == 1 || played == 2) Stop(cut);
    });
    EXPECT_TRUE(cutOff.CutOff);
}

TEST_F(OnAirTest, ADeviceThatGoesAwayEndsTheRunWithTheCallsNotSent) {
    TTestFeed feed(ThreeCalls);
    TOnAir engine(Options(1), feed, Listener);
    // The four buffers of the start are written; the device refuses the sixth write.
    Device.Refuse("waveOutWrite", audio::MMSYSERR_NODRIVER, 6);
    const TOnAirResult result = Run(engine);
    EXPECT_TRUE(result.DeviceLost);
    ASSERT_TRUE(result.Failure);
    EXPECT_FALSE(result.Failure->empty());
    EXPECT_EQ(result.Unsent, ThreeCalls);
    EXPECT_TRUE(Device.IsClosed());
    ASSERT_FALSE(Listener.Failures.empty());
    EXPECT_TRUE(Listener.Failures[0].First);
}

TEST_F(OnAirTest, ADeviceThatCannotBeOpenedSendsNothing) {
    TTestFeed feed(ThreeCalls);
    TOnAirOptions options = Options(1);
    options.Ptt = KeyedLine();
    TOnAir engine(options, feed, Listener);
    Device.Refuse("waveOutOpen", audio::MMSYSERR_BADDEVICEID);
    const TOnAirResult result = Run(engine);
    EXPECT_TRUE(result.NotStarted);
    ASSERT_TRUE(result.Failure);
    EXPECT_FALSE(result.Failure->empty());
    // Nothing was keyed for a device that never opened.
    EXPECT_EQ(Key->KeyCalls, 0);
    EXPECT_TRUE(Device.WrittenBytes().empty());
}

}  // namespace
}  // namespace tonkarel::onair::test
