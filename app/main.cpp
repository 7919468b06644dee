// Start-up of the window program: its own options first (they need no display), then the
// application, its title and icon, the main window, the loop.

#include <QApplication>
#include <QString>

#include <cstdlib>
#include <iostream>
#include <string_view>
#include <vector>

#include "app/StartupArguments.h"
#include "platform/StandardDescriptors.h"
#include "untMain/CloseSignals.h"
#include "untMain/ProgramIcon.h"
#include "untMain/TfrmMain.h"
#include "untMain/WindowLanguage.h"

namespace {

std::string_view Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before anything is opened: nothing of ours may take the number of a closed standard stream.
    if (!tonkarel::platform::FillClosedStandardDescriptors()) return 1;
    using namespace tonkarel::app;
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const TStartupRequest request = ReadStartupArguments(arguments);
    switch (request.Action) {
        case TStartupAction::Print:
            std::cout << request.Text << std::flush;
            return std::cout ? 0 : 1;
        case TStartupAction::Refuse:
            std::cerr << request.Text << '\n';
            return 2;
        case TStartupAction::Run:
            break;
    }
    if (!HasDisplay(arguments, Environment("QT_QPA_PLATFORM"), Environment("DISPLAY"),
                    Environment("WAYLAND_DISPLAY"))) {
        std::cerr << NoDisplayText << '\n';
        return 1;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tonkarel"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tonkarel"));
    QApplication::setDesktopFileName(QStringLiteral("tonkarel"));
    tonkarel::window::InstallWindowLanguage(application);

    tonkarel::window::TfrmMain frmMain;
    // The settings file shared with tonkarel-cli, read at each Start: device and keying; without
    // it, nothing changes.
    frmMain.UseSettingsFile();
    // The icon's images are resources of the window's library, registered by the window.
    QApplication::setWindowIcon(tonkarel::window::ProgramIcon());
    // SIGTERM, SIGHUP and Ctrl-C close the window as its close button does, so the key comes up;
    // a key still open when Qt ends the program itself (its X server gone) is unkeyed at exit.
    const tonkarel::window::TCloseSignals closeSignals(frmMain);
    frmMain.show();
    return QApplication::exec();
}
