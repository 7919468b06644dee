/*
 * Builds the icon from one embedded PNG per size; size 48, for example, loads
 * ":/icons/tonkarel-48.png".
 */
#include "untMain/ProgramIcon.h"

#include <QString>
#include <array>

namespace tonkarel::window {

QIcon ProgramIcon() {
    static constexpr std::array Sizes{16, 24, 32, 48, 64, 128, 256};
    QIcon icon;
    for (const int size : Sizes) icon.addFile(QStringLiteral(":/icons/tonkarel-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace tonkarel::window
