// The bridge from the message queue into Qt's event loop.

#include "platform/QtMessagePump.h"

#include "platform/WindowMessages.h"

#include <QMetaObject>

namespace tonkarel::platform {

TQtMessagePump::TQtMessagePump(QObject* parent) : QObject(parent) {
    SetMessagePostedHook([this] { Wake(); });
    // Messages posted before the pump existed are not left waiting for the next post.
    if (QueuedMessageCount() > 0) Wake();
}

TQtMessagePump::~TQtMessagePump() {
    // Returns only once no call of the hook is under way; Qt drops the invocations still queued
    // for this object when it is destroyed.
    SetMessagePostedHook({});
}

void TQtMessagePump::Wake() {
    if (scheduled_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this, [this] { Pump(); }, Qt::QueuedConnection);
}

void TQtMessagePump::Pump() {
    // Cleared first: a message posted while these are dispatched schedules another pump.
    scheduled_.store(false);
    DispatchPendingMessages();
}

}  // namespace tonkarel::platform
