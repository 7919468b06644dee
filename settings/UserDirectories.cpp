#include "settings/UserDirectories.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace tonkarel::settings {

std::filesystem::path UserDirectory(const char* variable, const std::filesystem::path& underHome) {
    // Only an absolute value counts; a relative one is ignored, as the base directory rules say.
    if (const char* base = std::getenv(variable); base != nullptr && base[0] == '/') return base;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/') return {};
    return std::filesystem::path(home) / underHome;
}

}  // namespace tonkarel::settings
