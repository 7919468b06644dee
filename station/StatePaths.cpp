#include "station/StatePaths.h"

#include <cstdlib>

namespace tonkarel::station {

std::filesystem::path DefaultDatabasePath() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
        return std::filesystem::path(state) / "tonkarel" / "station.db";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".local" / "state" / "tonkarel" / "station.db";
}

}  // namespace tonkarel::station
