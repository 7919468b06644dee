#pragma once
// Where the window's messages go: a plain German text for the operator, with the technical detail
// (the component's LastError, an exception's text) behind it.

#include <functional>
#include <memory>
#include <string>

class QMessageBox;
class QWidget;

namespace tonkarel::window {

struct TOperatorMessage {
    std::string Text;    // what happened, in the window's language
    std::string Detail;  // the detail behind it, as the component or the code worded it; may be empty
};

using TReport = std::function<void(const TOperatorMessage& message)>;

inline constexpr const char* MessageTitle = "Tonkarel";

// A warning box titled "Tonkarel" over `parent`, with the detail as the box's detailed text.
std::unique_ptr<QMessageBox> MessageBoxFor(QWidget* parent, const TOperatorMessage& message);

// Shows each message in its box once the event being handled has returned: a box never opens,
// with its own event loop, in the middle of the audio engine's work (a fill or a device
// notification).
TReport DeferredMessageBox(QWidget* parent);

}  // namespace tonkarel::window
