#include "untMain/Reporter.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace tonkarel::window {

TReport DeferredMessageBox(QWidget* parent) {
    return [owner = QPointer<QWidget>(parent)](std::string_view text) {
        const QString message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [owner, message] { QMessageBox::warning(owner.data(), QString::fromLatin1(MessageTitle), message); },
            Qt::QueuedConnection);
    };
}

}  // namespace tonkarel::window
