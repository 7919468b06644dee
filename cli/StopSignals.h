#pragma once
// The signals that end or pause a run, as window messages. The signals are blocked in the calling
// thread, and so in every thread started after it, and a watcher thread takes them with
// sigwaitinfo and posts one message per request (wParam: the signal's number) to the given
// window. No signal handler runs, so nothing has to be async-signal-safe and no thread is
// interrupted in a system call.
//   stop:    Ctrl-C (SIGINT), SIGTERM, SIGHUP. A signal that repeats the one just before it, from
//            the same sending process within a moment, is the same request and is not posted
//            again; every Ctrl-C typed at a terminal counts.
//   suspend: Ctrl-Z (SIGTSTP), SIGTTIN, SIGTTOU. A keyed program unkeys first, then calls
//            SuspendProcess(); without a suspend message the process stops at once. Blocked,
//            SIGTTIN and SIGTTOU are never raised by the terminal either: a background read of it
//            fails (EIO) instead of stopping the process, and a background write goes through.
// A player can also have SIGPIPE ignored: a write to a closed pipe then fails (EPIPE), and the
// player takes that as a stop instead of dying keyed.
//
// Construct it before any other thread starts. Once it is gone the signals stay blocked: a stop
// requested while the program is already ending does not cut the ending short.

#include <atomic>
#include <thread>

#include <signal.h>

#include "platform/WindowMessages.h"

namespace tonkarel::cli {

struct TStopMessages {
    platform::UINT Stop = 0;
    platform::UINT Suspend = 0;     // 0: a suspend signal stops the process at once
    bool IgnoreBrokenPipe = false;  // SIGPIPE ignored from now on, for good
};

class TStopSignals {
public:
    TStopSignals(platform::HWND window, platform::UINT message) : TStopSignals(window, TStopMessages{message}) {}
    TStopSignals(platform::HWND window, TStopMessages messages);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

private:
    void Watch();

    sigset_t signals_;
    platform::HWND window_;
    TStopMessages messages_;
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

// Stops the whole process as Ctrl-Z does (SIGSTOP); returns once it is continued (SIGCONT, `fg`).
void SuspendProcess();

// Whether a suspend request's signal number is one (SIGTSTP, SIGTTIN, SIGTTOU).
bool IsSuspendSignal(int number);

}  // namespace tonkarel::cli
