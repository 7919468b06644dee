#pragma once
// Where the window's messages go: errors for the operator, one text each.

#include <functional>
#include <string_view>

class QWidget;

namespace tonkarel::window {

using TReport = std::function<void(std::string_view text)>;

inline constexpr const char* MessageTitle = "Tonkarel";

// Shows each text in a warning box titled "Tonkarel" over `parent`, once the event being handled
// has returned: a box never opens, with its own event loop, in the middle of the audio engine's
// work (a fill or a device notification).
TReport DeferredMessageBox(QWidget* parent);

}  // namespace tonkarel::window
