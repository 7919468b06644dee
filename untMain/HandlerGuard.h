#pragma once
// Event handlers run inside a guard: an exception that escapes one goes to the default error
// handler (a message box in the program) and the program carries on with the next event.

#include <exception>
#include <utility>

namespace tonkarel::window {

// Hands the text of the exception in flight to the default error handler.
void ReportCurrentException() noexcept;

// Runs the handler; returns false when it raised, after reporting what it raised.
template <typename THandler>
bool RunGuarded(THandler&& handler) noexcept {
    try {
        std::forward<THandler>(handler)();
        return true;
    } catch (...) {
        ReportCurrentException();
        return false;
    }
}

}  // namespace tonkarel::window
