/*
 * Works out the default database path; an empty base directory stays empty instead of giving a
 * relative path.
 */
#include "station/StatePaths.h"

#include "settings/UserDirectories.h"

namespace tonkarel::station {

std::filesystem::path DefaultDatabasePath() {
    const std::filesystem::path state = settings::UserDirectory("XDG_STATE_HOME", ".local/state");
    return state.empty() ? state : state / "tonkarel" / "station.db";
}

}  // namespace tonkarel::station
