// The Qt bridge: while a pump lives, Qt's event loop dispatches posted messages, also those posted
// from other threads; once it is gone, messages wait in the queue.

#include "platform/QtMessagePump.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace tonkarel::platform {
namespace {

struct TQuitter : TWinControl {
    std::vector<UINT> Received;
    QEventLoop* Loop = nullptr;
    std::size_t QuitAfter = 1;
    void WndProc(TMessage& message) override {
        Received.push_back(message.Msg);
        if (Received.size() == QuitAfter && Loop != nullptr) Loop->quit();
    }
};

// Runs the loop until the target has quit it; a generous guard ends a loop that would hang.
bool RunUntilQuit(QEventLoop& loop) {
    bool timedOut = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    guard.start(10'000);
    loop.exec();
    return !timedOut;
}

TEST(QtMessagePump, EventLoopDispatchesMessagesPostedFromOtherThreadsInOrder) {
    TQtMessagePump pump;
    TQuitter target;
    QEventLoop loop;
    target.Loop = &loop;
    target.QuitAfter = 200;
    std::thread poster([&target] {
        for (UINT i = 0; i < 200; ++i) PostMessage(target.Handle(), i);
    });
    EXPECT_TRUE(RunUntilQuit(loop));
    poster.join();
    ASSERT_EQ(target.Received.size(), 200u);
    for (UINT i = 0; i < 200; ++i) EXPECT_EQ(target.Received[i], i);
}

TEST(QtMessagePump, MessagesQueuedBeforeThePumpExistsAreDispatched) {
    TQuitter target;
    PostMessage(target.Handle(), 5);
    TQtMessagePump pump;
    QEventLoop loop;
    target.Loop = &loop;
    EXPECT_TRUE(RunUntilQuit(loop));
    EXPECT_EQ(target.Received, std::vector<UINT>{5});
}

TEST(QtMessagePump, WithoutAPumpMessagesWaitInTheQueue) {
    TQuitter target;
    { TQtMessagePump pump; }
    PostMessage(target.Handle(), 9);
    QCoreApplication::processEvents();
    EXPECT_TRUE(target.Received.empty());
    EXPECT_EQ(QueuedMessageCount(), 1u);
    DispatchPendingMessages();
    EXPECT_EQ(target.Received, std::vector<UINT>{9});
}

}  // namespace
}  // namespace tonkarel::platform

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
