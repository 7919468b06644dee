#include "untMain/FontSubstitutes.h"

#include <QFont>
#include <QString>
#include <QStringList>
#include <array>

namespace tonkarel::window {

namespace {
struct TSubstitute {
    const char* Family;
    const char* StandIn;
};
// Tahoma is the narrow one: the contact label needs a condensed face to fit.
constexpr std::array<TSubstitute, 2> Substitutes{{
    {"Tahoma", "DejaVu Sans Condensed"},
    {"Verdana", "DejaVu Sans"},
}};
}  // namespace

void InstallFontSubstitutes() {
    for (const TSubstitute& s : Substitutes) {
        if (!QFont::substitutes(QString::fromLatin1(s.Family)).contains(QString::fromLatin1(s.StandIn))) {
            QFont::insertSubstitution(QString::fromLatin1(s.Family), QString::fromLatin1(s.StandIn));
        }
    }
}

}  // namespace tonkarel::window
