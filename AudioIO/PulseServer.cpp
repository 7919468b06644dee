// One round of questions to the sound server on a main loop of the caller's own.

#include "AudioIO/PulseServer.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <memory>

namespace tonkarel::audio {
namespace {

// A server that accepts the connection but does not answer is treated as not there.
constexpr auto QueryTimeout = std::chrono::seconds(2);

// Everything one round of questions gathers, on the stack of QueryPulseServer and reached by the
// callbacks through their userdata pointer. Once the connection is ready, OnContextState asks for
// the server's defaults, its sinks and its sources; the answers collect here while
// QueryPulseServer turns the main loop until none is pending. Callbacks run only inside that
// loop's dispatch or a libpulse call on the same thread, so nothing here needs a lock.
struct TQuery {
    pa_context* Context = nullptr;
    TPulseServerState State;
    std::string DefaultSink;
    std::string DefaultSource;
    int Pending = 0;  // answers still awaited
    bool Failed = false;
};

// Called once per sink with eol 0, then a last time with eol nonzero: positive at the end of the
// list, negative on an error. Both count as the answer, and info must not be read then. IsDefault
// stays false until the default's name is known.
void OnSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto& query = *static_cast<TQuery*>(userdata);
    if (eol != 0) {
        --query.Pending;
        return;
    }
    query.State.Sinks.push_back(
        {info->name != nullptr ? info->name : "", info->description != nullptr ? info->description : "", false});
}

void OnSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto& query = *static_cast<TQuery*>(userdata);
    if (eol != 0) {
        --query.Pending;
        return;
    }
    query.State.Sources.push_back(
        {info->name != nullptr ? info->name : "", info->description != nullptr ? info->description : "", false});
}

void OnServer(pa_context*, const pa_server_info* info, void* userdata) {
    auto& query = *static_cast<TQuery*>(userdata);
    if (info != nullptr && info->default_sink_name != nullptr) query.DefaultSink = info->default_sink_name;
    if (info != nullptr && info->default_source_name != nullptr) query.DefaultSource = info->default_source_name;
    --query.Pending;
}

void OnContextState(pa_context* context, void* userdata) {
    auto& query = *static_cast<TQuery*>(userdata);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            // Set before asking, one for each request below; each answer takes one off, so 3 falls
            // to 0 when the last is in.
            query.Pending = 3;
            // Unref gives up only our reference; the operation still runs and its callback still
            // comes.
            pa_operation_unref(pa_context_get_server_info(context, &OnServer, &query));
            pa_operation_unref(pa_context_get_sink_info_list(context, &OnSink, &query));
            pa_operation_unref(pa_context_get_source_info_list(context, &OnSource, &query));
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            query.Failed = true;
            break;
        default:
            break;
    }
}

struct TMainloopFree {
    void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct TContextFree {
    void operator()(pa_context* context) const {
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
};

}  // namespace

TPulseServerState QueryPulseServer() {
    // Declared before the loop and the context so that it outlives them: disconnecting the context
    // can call OnContextState once more, with this as its userdata.
    TQuery query;
    std::unique_ptr<pa_mainloop, TMainloopFree> loop(pa_mainloop_new());
    if (!loop) return {false, "cannot set up a connection to the sound server", {}, {}};
    // Declared after the loop, so destroyed before it: the context works through the loop's API.
    std::unique_ptr<pa_context, TContextFree> context(pa_context_new(pa_mainloop_get_api(loop.get()), PulseClientName));
    if (!context) return {false, "cannot set up a connection to the sound server", {}, {}};
    query.Context = context.get();
    pa_context_set_state_callback(context.get(), &OnContextState, &query);
    if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return {false, pa_strerror(pa_context_errno(context.get())), {}, {}};
    }
    const auto giveUp = std::chrono::steady_clock::now() + QueryTimeout;
    bool started = false;
    // Pending is 0 both before the questions are asked and after the last answer; started tells
    // the two apart, so the wait does not end while still connecting.
    while (!query.Failed && (!started || query.Pending > 0)) {
        if (std::chrono::steady_clock::now() > giveUp) return {false, "the sound server does not answer", {}, {}};
        // Blocks no longer than 50 ms, so the time limit is looked at.
        if (pa_mainloop_prepare(loop.get(), 50'000) < 0 || pa_mainloop_poll(loop.get()) < 0 ||
            pa_mainloop_dispatch(loop.get()) < 0) {
            return {false, "the connection to the sound server broke", {}, {}};
        }
        started = started || query.Pending > 0;
    }
    if (query.Failed) return {false, pa_strerror(pa_context_errno(context.get())), {}, {}};
    query.State.Reachable = true;
    // Marked only now, because the list may arrive before the name of the default.
    for (TPulseSink& sink : query.State.Sinks) sink.IsDefault = sink.Name == query.DefaultSink;
    for (TPulseSource& source : query.State.Sources) source.IsDefault = source.Name == query.DefaultSource;
    return query.State;
}

}  // namespace tonkarel::audio
