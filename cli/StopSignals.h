#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP as window messages. The signals are blocked in the calling
// thread, and so in every thread started after it, and a watcher thread takes them with
// sigwaitinfo and posts one message per stop request (wParam: the signal's number) to the given
// window. A signal that repeats the one just before it, from the same sending process within a
// moment, is the same request and is not posted again; every Ctrl-C typed at a terminal counts.
// No signal handler runs, so nothing has to be async-signal-safe and no thread is interrupted in
// a system call.
//
// Construct it before any other thread starts. Once it is gone the signals stay blocked: a stop
// requested while the program is already ending does not cut the ending short.

#include <atomic>
#include <thread>

#include <signal.h>

#include "platform/WindowMessages.h"

namespace tonkarel::cli {

class TStopSignals {
public:
    TStopSignals(platform::HWND window, platform::UINT message);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

private:
    void Watch();

    sigset_t signals_;
    platform::HWND window_;
    platform::UINT message_;
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

}  // namespace tonkarel::cli
