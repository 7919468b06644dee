#pragma once
// Where the station keeps its state when nothing else is said.

#include <filesystem>

namespace tonkarel::station {

// $XDG_STATE_HOME/tonkarel/station.db, or ~/.local/state/tonkarel/station.db.
std::filesystem::path DefaultDatabasePath();

}  // namespace tonkarel::station
