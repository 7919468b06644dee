#pragma once
// Small helpers for the calls into libpulse that the sound-server driver's files share.

#include <pulse/pulseaudio.h>

#include <string>

namespace tonkarel::audio {

// The server's text for the connection's last error.
inline std::string ServerError(pa_context* context) { return pa_strerror(pa_context_errno(context)); }

// An operation whose end nothing waits for.
inline void Forget(pa_operation* operation) {
    if (operation != nullptr) pa_operation_unref(operation);
}

}  // namespace tonkarel::audio
