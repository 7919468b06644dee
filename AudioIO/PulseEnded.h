#pragma once
// Whether a sound-server connection or stream has ended for good (failed or terminated): the
// waits for it to get ready stop there.

#include <pulse/pulseaudio.h>

namespace tonkarel::audio {

inline bool Ended(pa_context_state_t state) { return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED; }
inline bool Ended(pa_stream_state_t state) { return state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED; }

}  // namespace tonkarel::audio
