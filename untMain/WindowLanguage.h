#pragma once
// The window speaks German, whatever the desktop's language: Qt's own texts in it (the buttons of
// a message box, the entry field's context menu) come from Qt's German translation.

class QCoreApplication;

namespace tonkarel::window {

// Installs Qt's German texts into the application; false when the translation is not installed,
// in which case Qt's own English texts remain.
bool InstallWindowLanguage(QCoreApplication& application);

}  // namespace tonkarel::window
