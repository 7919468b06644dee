/*
 * Draws a slider in two passes: first its own groove, a sunken panel with a one-pixel edge, then
 * the remaining parts through the base style.
 */
#include "untMain/PlainGrooveStyle.h"

#include <qdrawutil.h>
#include <QApplication>
#include <QPainter>
#include <QStyleOptionSlider>

namespace tonkarel::window {

// Passing the name gives the proxy a base style of its own; given the application's style object,
// it would take ownership of it.
TPlainGrooveStyle::TPlainGrooveStyle() : QProxyStyle(QApplication::style()->name()) {}

void TPlainGrooveStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                           const QWidget* widget) const {
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_Slider || slider == nullptr || !(slider->subControls & SC_SliderGroove)) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QRect groove = subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
    if (groove.isValid()) qDrawShadePanel(painter, groove, slider->palette, true, 1);
    // The thumb and the ticks as the style draws them, over the groove.
    QStyleOptionSlider rest = *slider;
    // With this bit left set, the base style would paint its filled groove over the panel.
    rest.subControls &= ~SC_SliderGroove;
    QProxyStyle::drawComplexControl(control, &rest, painter, widget);
}

}  // namespace tonkarel::window
