#include "cli/StopSignals.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>

namespace tonkarel::cli {
namespace {

constexpr std::array StopSignalNumbers{SIGINT, SIGTERM, SIGHUP};
constexpr std::array SuspendSignalNumbers{SIGTSTP, SIGTTIN, SIGTTOU};

}  // namespace

bool IsSuspendSignal(int number) {
    return std::find(SuspendSignalNumbers.begin(), SuspendSignalNumbers.end(), number) != SuspendSignalNumbers.end();
}

void SuspendProcess() { ::kill(::getpid(), SIGSTOP); }

TStopSignals::TStopSignals(platform::HWND window, TStopMessages messages) : window_(window), messages_(messages) {
    sigemptyset(&signals_);
    for (const int number : StopSignalNumbers) sigaddset(&signals_, number);
    for (const int number : SuspendSignalNumbers) sigaddset(&signals_, number);
    if (const int error = pthread_sigmask(SIG_BLOCK, &signals_, nullptr); error != 0)
        throw std::system_error(error, std::generic_category(), "cannot take over Ctrl-C");
    if (messages_.IgnoreBrokenPipe) ::signal(SIGPIPE, SIG_IGN);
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
        if (IsSuspendSignal(number)) {
            if (messages_.Suspend == 0)
                SuspendProcess();
            else
                platform::PostMessage(window_, messages_.Suspend, static_cast<platform::WPARAM>(number));
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        const bool fromProcess = info.si_code == SI_USER && info.si_pid > 0;
        if (fromProcess && number == last.Number && info.si_pid == last.Sender && now - last.At < RepeatWindow)
            continue;
        last = {number, info.si_pid, now};
        platform::PostMessage(window_, messages_.Stop, static_cast<platform::WPARAM>(number));
    }
}

}  // namespace tonkarel::cli
