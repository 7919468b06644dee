#include "untMain/WindowLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tonkarel::window {

bool InstallWindowLanguage(QCoreApplication& application) {
    // Owned by the application from here on, for as long as it runs.
    auto* qtTexts = new QTranslator(&application);
    if (!qtTexts->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qtTexts;
        return false;
    }
    return QCoreApplication::installTranslator(qtTexts);
}

}  // namespace tonkarel::window
