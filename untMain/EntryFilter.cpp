#include "untMain/EntryFilter.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace tonkarel::window {

bool IsEntryKey(char key) noexcept { return (key >= '0' && key <= '9') || key == KeyBackspace; }

std::unique_ptr<QValidator> MakeCallNumberValidator() {
    return std::make_unique<QRegularExpressionValidator>(QRegularExpression(QStringLiteral("[0-9]{0,6}")));
}

}  // namespace tonkarel::window
