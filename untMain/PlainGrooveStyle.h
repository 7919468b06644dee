#pragma once
// The level slider's look: a plain sunken groove, as the track bar the window comes from has,
// with no part of it filled. Styles such as Fusion fill the groove from the slider's minimum to
// the thumb; with position 0 at the top that paints the quietest level as the fullest.

#include <QProxyStyle>

namespace tonkarel::window {

class TPlainGrooveStyle final : public QProxyStyle {
public:
    // Draws everything else as the application's style does.
    TPlainGrooveStyle();
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
};

}  // namespace tonkarel::window
