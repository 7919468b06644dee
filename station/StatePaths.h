#pragma once
// Where the station keeps its state when nothing else is said.

#include <filesystem>

namespace tonkarel::station {

// $XDG_STATE_HOME/tonkarel/station.db, or ~/.local/state/tonkarel/station.db; empty when there is
// no home directory to put it in.
std::filesystem::path DefaultDatabasePath();

}  // namespace tonkarel::station
