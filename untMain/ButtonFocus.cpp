/*
 * Moves the focus before disabling the button, since Qt passes on a disabled widget's focus by
 * itself.
 */
#include "untMain/ButtonFocus.h"

#include <QAbstractButton>

namespace tonkarel::window {

void SetButtonEnabled(QAbstractButton& button, bool enabled, QWidget& next) {
    if (!enabled && button.hasFocus() && next.isEnabled()) next.setFocus(Qt::OtherFocusReason);
    button.setEnabled(enabled);
}

}  // namespace tonkarel::window
