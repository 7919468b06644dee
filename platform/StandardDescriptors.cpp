#include "platform/StandardDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tonkarel::platform {

bool FillClosedStandardDescriptors() noexcept {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // open takes the lowest free number, which is this one.
        const int opened = ::open("/dev/null", O_RDONLY);
        if (opened != fd) {
            if (opened >= 0) ::close(opened);
            return false;
        }
    }
    return true;
}

namespace {

void FillBeforeLibrariesLoad(int, char**, char**) {
    // A failure here is found again, and reported, by the call from main.
    FillClosedStandardDescriptors();
}

// The loader runs an executable's pre-initialisation entries before the initialisers of every
// shared library it loaded.
[[gnu::used, gnu::section(".preinit_array")]] void (*const FillEntry)(int, char**, char**) = FillBeforeLibrariesLoad;

}  // namespace

}  // namespace tonkarel::platform
