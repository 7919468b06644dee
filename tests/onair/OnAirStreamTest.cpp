// What the engine sends: the feed's calls in order behind the lead-in, whole buffers of them,
// each heard on air and done in turn; a sample source in their place; a feed waited for.

#include <algorithm>
#include <span>

#include "OnAirFixture.h"
#include "signal/ToneGroups.h"

namespace tonkarel::onair::test {
namespace {

// The bytes the device got begin with `expected`'s first `length` samples.
::testing::AssertionResult BeginsWith(const Samples& written, const Samples& expected, std::size_t length) {
    if (written.size() < length) return ::testing::AssertionFailure() << "only " << written.size() << " written";
    if (expected.size() < length) return ::testing::AssertionFailure() << "the expectation is too short";
    const auto mismatch =
        std::mismatch(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(length), expected.begin());
    if (mismatch.first != written.begin() + static_cast<std::ptrdiff_t>(length))
        return ::testing::AssertionFailure() << "differs at sample " << (mismatch.first - written.begin());
    return ::testing::AssertionSuccess();
}

TEST_F(OnAirTest, TheStreamIsTheFeedsCallsInOrderInWholeBuffers) {
    const std::vector<std::string> calls{"123456", "112233", "989898"};
    TTestFeed feed;
    feed.Arrive(calls);
    feed.End();
    // Ready once every call has arrived, as play --once waits for its input to end.
    TOnAirOptions options = Options();
    options.StartWhenFeedReady = true;
    TOnAir engine(options, feed, Listener);
    const TOnAirResult result = Run(engine);
    EXPECT_TRUE(feed.Attached);
    EXPECT_GE(feed.Polls, 3);

    const Samples written = Device.WrittenBytes();
    const std::size_t callSamples = Stream(0, calls, 0).size();
    // The calls, whole buffers of them, and what the last one needed beyond.
    ASSERT_EQ(written.size(), (callSamples + BufferBytes - 1) / BufferBytes * BufferBytes);
    EXPECT_TRUE(BeginsWith(written, Stream(0, calls, 1), written.size()));
    // A call is on air once the buffer holding its first sample starts playing, done once its
    // last sample has been played.
    EXPECT_EQ(Listener.Lines(), (std::vector<std::string>{"on air 123456", "on air 112233", "done 123456",
                                                          "on air 989898", "done 112233", "done 989898"}));
    EXPECT_FALSE(result.Failure);
    EXPECT_FALSE(result.NotStarted || result.DeviceLost || result.CutOff);
    EXPECT_TRUE(result.Unsent.empty());
    EXPECT_TRUE(Device.IsClosed());
}

// The idle groups before the first call: the lead-in asked for, and where something is keyed
// (a key line, or vox) in run mode at least the TX delay's.
TEST_F(OnAirTest, TheTxDelayGoesFirstOnlyWhereSomethingIsKeyed) {
    struct TRow {
        const char* Name;
        keying::TKeyLine Ptt;
        std::size_t LeadIn;
        keying::TKeyMode Mode;
        std::size_t IdleGroups;
    };
    const std::size_t txDelay = TxDelayGroups(300);
    ASSERT_GE(txDelay, 1u);
    const TRow rows[] = {
        {"nothing keyed, no lead-in", keying::TNoKeyLine{}, 0, keying::TKeyMode::Run, 0},
        {"nothing keyed, two groups", keying::TNoKeyLine{}, 2, keying::TKeyMode::Run, 2},
        {"vox, no lead-in", keying::TNoKeyLine{true}, 0, keying::TKeyMode::Run, txDelay},
        {"a key line, no lead-in", KeyedLine(), 0, keying::TKeyMode::Run, txDelay},
        {"a key line, a longer lead-in", KeyedLine(), txDelay + 1, keying::TKeyMode::Run, txDelay + 1},
        {"a key line in calls mode", KeyedLine(), 0, keying::TKeyMode::Calls, txDelay},
        {"nothing keyed in calls mode", keying::TNoKeyLine{}, 0, keying::TKeyMode::Calls, 0},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        Device.ClearRecord();
        TTestFeed feed({"123456"});
        TOnAirOptions options = Options(row.LeadIn);
        options.Ptt = row.Ptt;
        options.Keying.Mode = row.Mode;
        options.Keying.TxDelay = std::chrono::milliseconds(300);
        TRecordingListener listener;
        TOnAir engine(options, feed, listener);
        const TOnAirResult result = Run(engine);
        EXPECT_FALSE(result.Failure) << *result.Failure;
        const Samples expected = Stream(row.IdleGroups, {"123456"}, 1);
        EXPECT_TRUE(BeginsWith(Device.WrittenBytes(), expected, Stream(row.IdleGroups, {"123456"}, 0).size()));
    }
}

TEST_F(OnAirTest, TheTailFollowsTheLastCallBeforeTheDrain) {
    TTestFeed feed({"123456"});
    TOnAir engine(Options(1, 3), feed, Listener);
    const TOnAirResult result = Run(engine);
    EXPECT_FALSE(result.Failure);
    const std::size_t sent = Stream(1, {"123456"}, 3).size();
    EXPECT_TRUE(BeginsWith(Device.WrittenBytes(), Stream(1, {"123456"}, 4), sent));
    EXPECT_LT(Device.WrittenBytes().size(), sent + BufferBytes + 1);
}

TEST_F(OnAirTest, TheFeedsLevelAppliesFromTheNextBuffer) {
    TTestFeed feed({"123456"});
    feed.LevelToGive = 40;
    TOnAir engine(Options(), feed, Listener);
    Run(engine);
    const Samples written = Device.WrittenBytes();
    const std::size_t callSamples = Stream(0, {"123456"}, 0).size();
    EXPECT_TRUE(BeginsWith(written, Stream(0, {"123456"}, 1, 40), callSamples));
}

// What a sample source (a calibration tone, say) hands out goes out as it is, to its end.
class TCountingSource final : public TSampleSource {
public:
    explicit TCountingSource(std::size_t length) : length_(length) {}
    void Fill(std::span<signal::Sample> buffer) override {
        for (signal::Sample& sample : buffer)
            sample = next_ < length_ ? static_cast<signal::Sample>(next_++ % 251) : signal::ZeroLine;
    }
    bool Ended() const override { return next_ >= length_; }

private:
    std::size_t length_;
    std::size_t next_ = 0;
};

TEST_F(OnAirTest, ASampleSourceGoesOutToItsEndWithoutALeadIn) {
    const std::size_t length = 3 * BufferBytes + 100;
    TCountingSource source(length);
    TOnAirOptions options = Options(5, 5);
    options.Ptt = KeyedLine();
    TOnAir engine(options, source, Listener);
    const TOnAirResult result = Run(engine);
    EXPECT_FALSE(result.Failure);
    EXPECT_TRUE(result.Unsent.empty());
    const Samples written = Device.WrittenBytes();
    ASSERT_EQ(written.size(), 4 * BufferBytes);
    for (std::size_t i = 0; i < length; ++i) ASSERT_EQ(written[i], i % 251) << "at " << i;
    EXPECT_TRUE(std::all_of(written.begin() + length, written.end(), [](auto s) { return s == signal::ZeroLine; }));
    EXPECT_EQ(Listener.Keyed, (std::vector<bool>{true, false}));
}

TEST_F(OnAirTest, AStopWhileWaitingForTheFeedOpensNothing) {
    TTestFeed feed({"123456", "112233"}, false);
    feed.Ready = false;
    TOnAirOptions options = Options();
    options.StartWhenFeedReady = true;
    TOnAir engine(options, feed, Listener);
    Stop(engine);
    const TOnAirResult result = Run(engine);
    EXPECT_EQ(Device.CountOf("waveOutOpen"), 0u);
    EXPECT_FALSE(result.Failure);
    EXPECT_EQ(result.Unsent, (std::vector<std::string>{"123456", "112233"}));
}

TEST_F(OnAirTest, TheFeedsProblemAndAFrontEndsFailureComeBackInTheResult) {
    TTestFeed feed({"123456"});
    feed.ProblemToGive = TFeedProblem{"the range ended early", 3};
    TOnAir engine(Options(), feed, Listener);
    const TOnAirResult result = Run(engine);
    ASSERT_TRUE(result.FeedProblem);
    EXPECT_EQ(result.FeedProblem->Line, "the range ended early");
    EXPECT_EQ(result.FeedProblem->ExitStatus, 3);
    EXPECT_FALSE(result.Failure);

    TTestFeed second({"123456", "112233"});
    TRecordingListener listener;
    TOnAir failing(Options(), second, listener);
    failing.Fail("queued entry \"x\" dropped");
    const TOnAirResult failed = Run(failing);
    EXPECT_EQ(failed.Failure, "queued entry \"x\" dropped");
    ASSERT_EQ(listener.Failures.size(), 1u);
    EXPECT_TRUE(listener.Failures[0].First);
    EXPECT_FALSE(failed.Unsent.empty());
}

}  // namespace
}  // namespace tonkarel::onair::test
