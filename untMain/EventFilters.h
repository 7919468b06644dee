#pragma once
// Event filters that turn a widget's raw events into the window's handler calls: a keystroke
// filter in the form "the character typed, which the handler may discard", a click, and Enter on
// a focused button.
// A filter must not outlive the object it watches.

#include <QObject>
#include <functional>
#include <initializer_list>

class QAbstractButton;

namespace tonkarel::window {

// Calls the handler for every key that types a character (printable characters, Enter as 13,
// backspace as 8); navigation keys and shortcuts pass untouched. A handler that sets the key to 0
// discards the keystroke.
class TKeyPressFilter final : public QObject {
public:
    using THandler = std::function<void(QObject* sender, char& key)>;
    TKeyPressFilter(QObject* watched, THandler handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    THandler handler_;
};

// Calls the handler when the left mouse button is released over the widget.
class TClickFilter final : public QObject {
public:
    using THandler = std::function<void(QObject* sender)>;
    TClickFilter(QObject* watched, THandler handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    THandler handler_;
};

// Makes Enter (either key) on each watched button click it, as Space does: a focused button of the
// platform the window comes from clicks on both. Held keys do not repeat the click.
class TEnterClicksFilter final : public QObject {
public:
    explicit TEnterClicksFilter(std::initializer_list<QAbstractButton*> buttons);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace tonkarel::window
