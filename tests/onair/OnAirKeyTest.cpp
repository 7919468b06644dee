// The transmitter's key through a run: keyed before the first sample and released after the
// drain; a key that fails stops the sound at once; and a station's feed, which never ends.

#include <algorithm>

#include "OnAirFixture.h"

namespace tonkarel::onair::test {
namespace {

TOnAirOptions Keyed(keying::TKeyMode mode = keying::TKeyMode::Run) {
    TOnAirOptions options;
    options.LeadIn = 1;
    options.Tail = 1;
    options.Ptt = keying::TCm108KeyLine{};
    options.Keying.TxDelay = std::chrono::milliseconds(0);
    options.Keying.TxTail = std::chrono::milliseconds(0);
    options.Keying.Mode = mode;
    return options;
}

TEST_F(OnAirTest, TheKeyIsDownForTheRunAndUpAfterTheDrain) {
    TTestFeed feed({"123456"});
    TOnAir engine(Keyed(), feed, Listener);
    bool keyedWhilePlaying = false;
    const TOnAirResult result = Run(engine, [&](int) { keyedWhilePlaying = keyedWhilePlaying || Key->Keyed; });
    EXPECT_FALSE(result.Failure);
    EXPECT_TRUE(keyedWhilePlaying);
    EXPECT_FALSE(Key->Keyed);
    EXPECT_EQ(Key->KeyCalls, 1);
    EXPECT_EQ(Listener.Keyed, (std::vector<bool>{true, false}));
}

TEST_F(OnAirTest, AKeyThatFailsStopsTheSoundAndSaysWhy) {
    struct TRow {
        const char* Name;
        keying::TKeyMode Mode;
        int FailKeyCall;
        int FailUnkeysFrom;
        bool NotStarted;
        std::string Text;  // the first failure begins so
    };
    const TRow rows[] = {
        {"refuses to key at the start", keying::TKeyMode::Run, 1, 0, true, "the recording key refuses to key"},
        {"refuses to key for the first call", keying::TKeyMode::Calls, 1, 0, false, "the recording key refuses to key"},
        {"refuses to unkey at the end", keying::TKeyMode::Run, 0, 1, false, ""},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        Device.ClearRecord();
        Key = std::make_shared<keying::TKeyRecord>();
        Key->FailKeyCall = row.FailKeyCall;
        Key->FailUnkeysFrom = row.FailUnkeysFrom;
        TTestFeed feed({"123456", "112233"});
        TRecordingListener listener;
        TOnAirResult result;
        {
            TOnAir engine(Keyed(row.Mode), feed, listener);
            result = Run(engine);
        }
        EXPECT_EQ(result.NotStarted, row.NotStarted);
        ASSERT_TRUE(result.Failure);
        if (!row.Text.empty()) {
            EXPECT_EQ(result.Failure->rfind(row.Text, 0), 0u) << *result.Failure;
            // Stopped at once: not both calls went out.
            if (!row.NotStarted) {
                EXPECT_FALSE(result.Unsent.empty());
            }
        } else {
            EXPECT_NE(result.Failure->find("refuses to unkey"), std::string::npos) << *result.Failure;
        }
        // Nothing is left open, and nothing went out keyed after the failure to key.
        EXPECT_FALSE(Device.IsOpen());
        if (row.FailKeyCall != 0) {
            EXPECT_TRUE(std::none_of(Key->Events.begin(), Key->Events.end(), [](const auto& e) { return e.Keyed; }));
        }
    }
}

// A station's queue: it never ends, so the engine streams until stopped; calls arriving while it
// plays are sent, and a stop lets the call on air finish.
TEST_F(OnAirTest, AStationsFeedStreamsUntilStoppedAndFinishesItsCall) {
    TTestFeed feed({}, false);
    TOnAirOptions options = Keyed();
    options.FinishCallOnStop = true;
    TOnAir engine(options, feed, Listener);
    int stopAt = 0;
    const TOnAirResult result = Run(engine, [&](int played) {
        if (played == 3) feed.Arrive({"123456"});
        if (played == 4) feed.Arrive({"112233"});
        // Once both were heard, the idle pattern goes on until the stop.
        if (Listener.Lines().size() == 4 && stopAt == 0) stopAt = played + 3;
        if (played == stopAt) Stop(engine, Sigterm);
        ASSERT_LT(played, 200) << "the station never stopped";
    });
    EXPECT_FALSE(result.Failure);
    EXPECT_FALSE(result.DeviceLost);
    // A call is on air once the buffer holding its first sample starts playing, so the second can
    // be on air before the first is done.
    EXPECT_EQ(Listener.Lines(),
              (std::vector<std::string>{"on air 123456", "on air 112233", "done 123456", "done 112233"}));
    EXPECT_TRUE(result.Unsent.empty());
    EXPECT_EQ(Listener.Keyed, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace tonkarel::onair::test
