// The message queue: order, posting from other threads, dropping for destroyed targets, never
// delivering inside the post, and handler exceptions.

#include "platform/WindowMessages.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tonkarel::platform {
namespace {

struct TRecorder : TWinControl {
    std::vector<TMessage> Received;
    std::function<void(TMessage&)> OnMessage;
    void WndProc(TMessage& message) override {
        // The copy is stored before OnMessage runs, so a message whose handler throws is still
        // found in Received.
        Received.push_back(message);
        if (OnMessage) OnMessage(message);
    }
};

// Every test starts and ends with an empty queue and the default handlers.
class WindowMessages : public ::testing::Test {
protected:
    void SetUp() override { DispatchPendingMessages(); }
    void TearDown() override {
        DispatchPendingMessages();
        // Tests install lambdas that hold references to their own locals. Those locals are gone
        // once the test body ends, so empty callables replace the lambdas before the next test
        // runs.
        SetDefaultErrorHandler({});
        SetMessagePostedHook({});
    }
};

TEST_F(WindowMessages, DispatchesInPostingOrderAcrossTargets) {
    TRecorder a;
    TRecorder b;
    // Odd numbers go to a and even ones to b, so a gets 1, 3 and 5. The cast comes before the
    // minus sign because negating the unsigned i would wrap to a large positive value instead of
    // giving -1.
    for (UINT i = 1; i <= 6; ++i)
        ASSERT_TRUE(PostMessage(i % 2 ? a.Handle() : b.Handle(), 0x400, i, -static_cast<LPARAM>(i)));
    std::vector<WPARAM> order;
    // Both targets write into one vector. Their separate Received lists could not show the order
    // between a and b.
    a.OnMessage = b.OnMessage = [&order](TMessage& m) { order.push_back(m.WParam); };

    EXPECT_EQ(DispatchPendingMessages(), 6u);
    EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(a.Received.size(), 3u);
    EXPECT_EQ(a.Received[0].Msg, 0x400u);
    EXPECT_EQ(a.Received[0].LParam, -1);
    EXPECT_FALSE(DispatchOneMessage());
}

TEST_F(WindowMessages, NeverDeliversInsideThePost) {
    TRecorder target;
    // A handler that posts: the new message waits until the current one has returned.
    int depth = 0;
    // Were PostMessage to call WndProc directly, the post made for message 1 would enter this
    // lambda again before the decrement, and depth would reach 2.
    target.OnMessage = [&](TMessage& m) {
        ++depth;
        EXPECT_EQ(depth, 1) << "delivered inside a handler's post";
        if (m.Msg == 1) PostMessage(target.Handle(), 2);
        --depth;
    };
    ASSERT_TRUE(PostMessage(target.Handle(), 1));
    EXPECT_TRUE(target.Received.empty());
    EXPECT_EQ(QueuedMessageCount(), 1u);

    EXPECT_EQ(DispatchPendingMessages(), 2u);  // including the one posted meanwhile
    ASSERT_EQ(target.Received.size(), 2u);
    EXPECT_EQ(target.Received[1].Msg, 2u);
}

TEST_F(WindowMessages, PostsFromOtherThreadsArriveEachOnceInTheirOrder) {
    TRecorder target;
    constexpr int Threads = 4;
    constexpr int PerThread = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < Threads; ++t) {
        posters.emplace_back([&target, t] {
            for (int i = 0; i < PerThread; ++i) PostMessage(target.Handle(), 0x401, t, i);
        });
    }
    // Joining first means that all 2000 messages are queued before the dispatch below, whose count
    // can then be exact.
    for (auto& poster : posters) poster.join();

    EXPECT_EQ(DispatchPendingMessages(), static_cast<std::size_t>(Threads * PerThread));
    // next[t] is the number expected next from thread t, so a lost, doubled or swapped message
    // fails at the first gap. How the threads interleave is left open.
    std::vector<LPARAM> next(Threads, 0);
    for (const TMessage& m : target.Received) {
        ASSERT_EQ(m.LParam, next[m.WParam]) << "thread " << m.WParam << " out of order";
        ++next[m.WParam];
    }
    EXPECT_EQ(next, std::vector<LPARAM>(Threads, PerThread));
}

TEST_F(WindowMessages, WaitForMessageWakesOnAPostFromAnotherThread) {
    TRecorder target;
    // With an empty queue and no time to wait, the call has to report that nothing is there.
    EXPECT_FALSE(WaitForMessage(std::chrono::milliseconds(0)));
    std::thread poster([&target] { PostMessage(target.Handle(), 7); });
    // Generous bound: the wait normally ends as soon as the post lands.
    EXPECT_TRUE(WaitForMessage(std::chrono::seconds(10)));
    poster.join();
    EXPECT_EQ(DispatchPendingMessages(), 1u);
}

TEST_F(WindowMessages, MessagesForADestroyedTargetAreDropped) {
    TRecorder survivor;
    auto doomed = std::make_unique<TRecorder>();
    // The handle is copied out because the object it came from is gone after the reset.
    const HWND stale = doomed->Handle();
    PostMessage(stale, 1);
    PostMessage(survivor.Handle(), 2);
    PostMessage(stale, 3);
    doomed.reset();

    // The count is already 1 before anything is dispatched: destroying the target takes its two
    // messages out of the queue, rather than leaving them to be skipped later.
    EXPECT_EQ(QueuedMessageCount(), 1u);
    EXPECT_EQ(DispatchPendingMessages(), 1u);
    ASSERT_EQ(survivor.Received.size(), 1u);
    EXPECT_EQ(survivor.Received[0].Msg, 2u);
    // Later posts to the handle fail, and no new target ever answers to it.
    EXPECT_FALSE(IsWindow(stale));
    EXPECT_FALSE(PostMessage(stale, 4));
    EXPECT_FALSE(PostMessage(0, 4));
    // Each fresh target dies at the end of its pass, which would free its handle for the next one.
    // A handle given out twice makes insert return false.
    std::set<HWND> seen{stale, survivor.Handle()};
    for (int i = 0; i < 100; ++i) {
        TRecorder fresh;
        EXPECT_TRUE(seen.insert(fresh.Handle()).second) << "handle reused";
    }
}

TEST_F(WindowMessages, TargetDestroyedByAnEarlierHandlerLosesItsQueuedMessages) {
    auto victim = std::make_unique<TRecorder>();
    TRecorder killer;
    // The victim's message is already queued behind this one when the handler destroys it, so the
    // dispatch may count only the killer's message.
    killer.OnMessage = [&victim](TMessage&) { victim.reset(); };
    PostMessage(killer.Handle(), 1);
    PostMessage(victim->Handle(), 2);
    EXPECT_EQ(DispatchPendingMessages(), 1u);
    EXPECT_EQ(victim, nullptr);
}

TEST_F(WindowMessages, HandlerExceptionsGoToTheErrorHandlerAndDispatchCarriesOn) {
    std::vector<std::string> reported;
    // The text arrives as a view, so it is copied into a string that outlives the call.
    SetDefaultErrorHandler([&reported](std::string_view text) { reported.emplace_back(text); });
    TRecorder target;
    target.OnMessage = [](TMessage& m) {
        if (m.Msg == 1) throw std::runtime_error("fill failed");
        // An int has no what() to pass on, so the test asks only that some text is reported.
        if (m.Msg == 2) throw 42;
    };
    PostMessage(target.Handle(), 1);
    PostMessage(target.Handle(), 2);
    PostMessage(target.Handle(), 3);

    // Messages whose handlers threw count as dispatched too.
    EXPECT_EQ(DispatchPendingMessages(), 3u);
    EXPECT_EQ(target.Received.size(), 3u);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0], "fill failed");
    EXPECT_FALSE(reported[1].empty());
}

TEST_F(WindowMessages, PostedHookRunsOnThePostingThreadAfterEachSuccessfulPost) {
    TRecorder target;
    std::vector<std::thread::id> calls;
    SetMessagePostedHook([&calls] { calls.push_back(std::this_thread::get_id()); });
    std::thread::id poster;
    // The join makes poster and calls safe to read here, since both are written on the other
    // thread.
    std::thread([&] {
        poster = std::this_thread::get_id();
        PostMessage(target.Handle(), 1);
    }).join();
    PostMessage(0, 1);  // refused: no hook call
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], poster);

    SetMessagePostedHook({});
    PostMessage(target.Handle(), 2);
    EXPECT_EQ(calls.size(), 1u);
}

}  // namespace
}  // namespace tonkarel::platform
