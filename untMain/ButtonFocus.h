#pragma once
// Greying out a focused button. Left to itself the focus would pass on down the tab chain, past
// the other greyed-out run button, into the send queue, whose top call then shows highlighted
// while it is being sent, as if the operator had selected it.

class QAbstractButton;
class QWidget;

namespace tonkarel::window {

// Enables or disables `button`; a focused button that greys out hands the focus to `next`.
void SetButtonEnabled(QAbstractButton& button, bool enabled, QWidget& next);

}  // namespace tonkarel::window
