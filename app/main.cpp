// Start-up of the window program: the application, its title and icon, the main window, the loop.

#include <QApplication>
#include <QString>

#include "untMain/ProgramIcon.h"
#include "untMain/TfrmMain.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tonkarel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tonkarel"));
    QApplication::setDesktopFileName(QStringLiteral("tonkarel"));

    tonkarel::window::TfrmMain frmMain;
    // The icon's images are resources of the window's library, registered by the window.
    QApplication::setWindowIcon(tonkarel::window::ProgramIcon());
    frmMain.show();
    return QApplication::exec();
}
