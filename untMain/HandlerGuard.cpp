#include "untMain/HandlerGuard.h"

#include <exception>
#include <string>

#include "platform/WindowMessages.h"

namespace tonkarel::window {

void ReportCurrentException() noexcept {
    try {
        try {
            throw;
        } catch (const std::exception& e) {
            platform::ReportHandlerError(e.what());
        } catch (...) {
            platform::ReportHandlerError("An unknown error occurred in an event handler");
        }
    } catch (...) {
        // Reporting itself failed (out of memory): nothing more can be shown.
    }
}

}  // namespace tonkarel::window
