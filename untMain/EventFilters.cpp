/*
 * Filters key and mouse events ahead of the widgets they are installed on and passes them to
 * handlers or button clicks. Returning true from a filter keeps the event from the widget, false
 * lets it through, so each return value decides whether the widget still reacts. The two
 * handler-based filters run their handler through RunGuarded.
 */
#include "untMain/EventFilters.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <optional>
#include <utility>

#include "untMain/EntryFilter.h"
#include "untMain/HandlerGuard.h"

namespace tonkarel::window {

namespace {
// The character a key event types, as the keystroke filter sees it, or nothing for keys that
// type no character (arrows, Delete, Ctrl+V and other shortcuts).
std::optional<char> TypedCharacter(const QKeyEvent& key) {
    // These keys are matched by code first, because their text is a control character and would
    // fail the isPrint test below.
    switch (key.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return KeyReturn;
        case Qt::Key_Backspace:
            return KeyBackspace;
        default:
            break;
    }
    const QString text = key.text();
    if (text.isEmpty() || !text.front().isPrint()) return std::nullopt;
    if (key.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return std::nullopt;
    // A character outside ASCII is never a digit; it stands in as a character to discard.
    const char32_t code = text.front().unicode();
    // The cast is limited to ASCII because a wider code would be cut to its low byte and could
    // pass for a digit: U+0131 would become '1'.
    return code < 0x80 ? static_cast<char>(code) : '?';
}
}  // namespace

TKeyPressFilter::TKeyPressFilter(QObject* watched, THandler handler) : handler_(std::move(handler)) {
    watched->installEventFilter(this);
}

bool TKeyPressFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const std::optional<char> typed = TypedCharacter(*static_cast<QKeyEvent*>(event));
    if (!typed) return false;
    // The handler gets this copy by reference; what it leaves there decides below whether the
    // keystroke is swallowed.
    char key = *typed;
    RunGuarded([&] { handler_(watched, key); });
    return key == KeyDiscarded;
}

TClickFilter::TClickFilter(QObject* watched, THandler handler) : handler_(std::move(handler)) {
    watched->installEventFilter(this);
}

bool TClickFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const auto* widget = qobject_cast<QWidget*>(watched);
    // Qt sends the release to the widget that was pressed even when the pointer has left it, so
    // the position is checked: dragging off before letting go cancels the click.
    if (mouse->button() != Qt::LeftButton || !widget || !widget->rect().contains(mouse->position().toPoint())) {
        return false;
    }
    RunGuarded([&] { handler_(watched); });
    return true;
}

TEnterClicksFilter::TEnterClicksFilter(std::initializer_list<QAbstractButton*> buttons) {
    for (QAbstractButton* button : buttons) button->installEventFilter(this);
}

bool TEnterClicksFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Enter on the number pad carries KeypadModifier, which is masked out; with Shift, Ctrl or Alt
    // held the key passes through.
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!enter || !plain || button == nullptr) return false;
    // Repeats of a held key are still swallowed below, as is Enter on a disabled button, so
    // neither travels on to the parent widget.
    if (!key->isAutoRepeat() && button->isEnabled()) button->click();
    return true;
}

}  // namespace tonkarel::window
