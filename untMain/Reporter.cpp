/*
 * Turns operator messages into warning boxes, built directly or posted to the event queue to open
 * later.
 */
#include "untMain/Reporter.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace tonkarel::window {

std::unique_ptr<QMessageBox> MessageBoxFor(QWidget* parent, const TOperatorMessage& message) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QString::fromLatin1(MessageTitle),
                                             QString::fromStdString(message.Text), QMessageBox::Ok, parent);
    if (!message.Detail.empty()) box->setDetailedText(QString::fromStdString(message.Detail));
    return box;
}

TReport DeferredMessageBox(QWidget* parent) {
    // The box may open after the window is gone: the pointer is then null and the box has no
    // parent. The message is captured by copy because the caller's may have ended.
    return [owner = QPointer<QWidget>(parent)](const TOperatorMessage& message) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [owner, message] { MessageBoxFor(owner.data(), message)->exec(); },
            Qt::QueuedConnection);
    };
}

}  // namespace tonkarel::window
