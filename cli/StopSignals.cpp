#include "cli/StopSignals.h"

#include <pthread.h>

#include <chrono>
#include <system_error>

namespace tonkarel::cli {

TStopSignals::TStopSignals(platform::HWND window, platform::UINT message) : window_(window), message_(message) {
    sigemptyset(&signals_);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals_, number);
    if (const int error = pthread_sigmask(SIG_BLOCK, &signals_, nullptr); error != 0)
        throw std::system_error(error, std::generic_category(), "cannot take over Ctrl-C");
    watcher_ = std::thread([this] { Watch(); });
}

TStopSignals::~TStopSignals() {
    // The watcher takes this signal like any other, sees the flag and ends.
    stop_ = true;
    pthread_kill(watcher_.native_handle(), SIGTERM);
    watcher_.join();
}

void TStopSignals::Watch() {
    // One request can arrive twice: `timeout`, for one, signals both the process and its group.
    // A repeat of the same signal from the same sending process right after it is that same
    // request. A terminal's Ctrl-C has no sending process (the kernel sends it): each one is a
    // request of its own, however soon it follows the one before.
    constexpr auto RepeatWindow = std::chrono::milliseconds(200);
    struct {
        int Number = 0;
        pid_t Sender = -1;
        std::chrono::steady_clock::time_point At;
    } last;
    for (;;) {
        siginfo_t info{};
        const int number = sigwaitinfo(&signals_, &info);
        if (number < 0) continue;
        if (stop_) return;
        const auto now = std::chrono::steady_clock::now();
        const bool fromProcess = info.si_code == SI_USER && info.si_pid > 0;
        if (fromProcess && number == last.Number && info.si_pid == last.Sender && now - last.At < RepeatWindow)
            continue;
        last = {number, info.si_pid, now};
        platform::PostMessage(window_, message_, static_cast<platform::WPARAM>(number));
    }
}

}  // namespace tonkarel::cli
