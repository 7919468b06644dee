#pragma once
// Runs the message queue from Qt's event loop: while a TQtMessagePump lives, every posted message
// is dispatched on the thread that owns the pump (the GUI thread) by that thread's event loop.
// Posting from any thread wakes the loop through a queued invocation. One pump at a time.

#include <QObject>

#include <atomic>

namespace tonkarel::platform {

class TQtMessagePump : public QObject {
public:
    explicit TQtMessagePump(QObject* parent = nullptr);
    ~TQtMessagePump() override;  // removes the wake-up; messages then wait until pumped otherwise

    TQtMessagePump(const TQtMessagePump&) = delete;
    TQtMessagePump& operator=(const TQtMessagePump&) = delete;

private:
    void Wake();
    void Pump();

    // Set while a pump is scheduled, so a burst of posts schedules one.
    std::atomic<bool> scheduled_{false};
};

}  // namespace tonkarel::platform
