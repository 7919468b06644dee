#include "cli/StopSignals.h"

#include <pthread.h>

#include <system_error>

namespace tonkarel::cli {

TStopSignals::TStopSignals(platform::HWND window, platform::UINT message) : window_(window), message_(message)
{
    sigemptyset(&signals_);
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals_, number);
    if (const int error = pthread_sigmask(SIG_BLOCK, &signals_, nullptr); error != 0)
        throw std::system_error(error, std::generic_category(), "cannot take over Ctrl-C");
    watcher_ = std::thread([this] { Watch(); });
}

TStopSignals::~TStopSignals()
{
    // The watcher takes this signal like any other, sees the flag and ends.
    stop_ = true;
    pthread_kill(watcher_.native_handle(), SIGTERM);
    watcher_.join();
}

void TStopSignals::Watch()
{
    for (;;) {
        int number = 0;
        if (sigwait(&signals_, &number) != 0)
            continue;
        if (stop_)
            return;
        platform::PostMessage(window_, message_, static_cast<platform::WPARAM>(number));
    }
}

}  // namespace tonkarel::cli
