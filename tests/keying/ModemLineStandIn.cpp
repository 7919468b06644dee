// A stand-in for a serial port's modem lines, loaded with LD_PRELOAD: pseudo-terminals refuse
// TIOCMBIS, TIOCMBIC, TIOCMGET and TIOCMSET, so on the one terminal that
// TONKAREL_TEST_MODEM_PORT names this answers them itself, as a port whose RTS and DTR stand raised
// after its open, and appends each change to the file TONKAREL_TEST_MODEM_LOG, one line each:
//   MILLISECONDS RTS DTR      (the monotonic clock; each line 0 or 1)
// Every other ioctl goes to the C library.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int lines = TIOCM_RTS | TIOCM_DTR;

bool IsThePort(int fd) {
    const char* port = std::getenv("TONKAREL_TEST_MODEM_PORT");
    if (port == nullptr) return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char path[256] = {};
    const ssize_t got = ::readlink(link, path, sizeof path - 1);
    return got > 0 && std::strcmp(path, port) == 0;
}

void Log() {
    const char* log = std::getenv("TONKAREL_TEST_MODEM_LOG");
    if (log == nullptr) return;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char line[96];
    const int length = std::snprintf(line, sizeof line, "%lld %d %d\n",
                                     static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000,
                                     (lines & TIOCM_RTS) != 0 ? 1 : 0, (lines & TIOCM_DTR) != 0 ? 1 : 0);
    const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (::write(fd, line, static_cast<std::size_t>(length)) < 0) {
    }
    ::close(fd);
}

int Answer(unsigned long request, int* bits) {
    const int before = lines;
    switch (request) {
        case TIOCMGET:
            *bits = lines;
            return 0;
        case TIOCMSET:
            lines = *bits;
            break;
        case TIOCMBIS:
            lines |= *bits;
            break;
        case TIOCMBIC:
            lines &= ~*bits;
            break;
    }
    if (lines != before) Log();
    return 0;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    const bool modemLines = request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
    if (modemLines && IsThePort(fd)) return Answer(request, static_cast<int*>(argument));
    using TIoctl = int (*)(int, unsigned long, ...);
    static const auto real = reinterpret_cast<TIoctl>(::dlsym(RTLD_NEXT, "ioctl"));
    return real(fd, request, argument);
}
