#include "untMain/MailHandler.h"

#include <QProcess>
#include <QStringList>

namespace tonkarel::window {

namespace {
// xdg-mime is a shell script that may ask the desktop in turn; a click waits for it at most this long.
constexpr int MailQueryTimeout = 3000;  // ms
}  // namespace

TMailProgram AskForMailProgram() {
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
    if (!query.waitForStarted(MailQueryTimeout)) return TMailProgram::Unknown;
    query.closeWriteChannel();
    if (!query.waitForFinished(MailQueryTimeout)) {
        query.kill();
        query.waitForFinished();
        return TMailProgram::Unknown;
    }
    // It names the program's desktop file, or nothing at all.
    const bool named = !query.readAllStandardOutput().trimmed().isEmpty();
    return named ? TMailProgram::Named : TMailProgram::None;
}

}  // namespace tonkarel::window
