/*
 * Turns termination signals into close requests on the window, handled in the event loop's thread.
 * A signal travels as one byte through a socket pair: the handler writes to one end, and a
 * notifier on the other end calls the reader. The write end is shared through a file-level
 * variable, so it must be set before the handlers go in.
 */
#include "untMain/CloseSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace tonkarel::window {
namespace {

constexpr std::array CloseSignalNumbers{SIGTERM, SIGHUP, SIGINT};

// Where the handler writes; the one thing it may touch.
volatile sig_atomic_t signalWriteEnd = -1;

extern "C" void OnCloseSignal(int number) {
    // The signal may interrupt code that is about to check errno, so write's own error must not
    // show there.
    const int saved = errno;
    const char byte = static_cast<char>(number);
    if (::write(signalWriteEnd, &byte, 1) < 0) {
    }
    errno = saved;
}

}  // namespace

TCloseSignals::TCloseSignals(QWidget& window) : window_(window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets_) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot take over SIGTERM");
    signalWriteEnd = sockets_[0];
    notifier_ = std::make_unique<QSocketNotifier>(sockets_[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Take(); });
    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : CloseSignalNumbers) ::sigaction(number, &action, nullptr);
}

TCloseSignals::~TCloseSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Defaults come back before the sockets close, so that no handler writes to a closed
    // descriptor.
    for (const int number : CloseSignalNumbers) ::sigaction(number, &action, nullptr);
    signalWriteEnd = -1;
    notifier_.reset();
    ::close(sockets_[0]);
    ::close(sockets_[1]);
}

void TCloseSignals::Take() {
    char numbers[16];
    // The socket is non-blocking: once it is empty, read returns -1 and the loop ends.
    for (ssize_t got = 0; (got = ::read(sockets_[1], numbers, sizeof numbers)) > 0;)
        // Each request is a close of its own: the first drains, a second closes at once.
        for (ssize_t each = 0; each < got; ++each) window_.close();
}

}  // namespace tonkarel::window
