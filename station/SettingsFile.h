#pragma once
// The station's rows of the shared settings file ($XDG_CONFIG_HOME/tonkarel/tonkarel.conf):
// `key = value` lines, `#` comments. The file holds the access token, so it is kept private to
// its owner (mode 0600) whenever the station writes or opens it.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tonkarel::station {

// $XDG_CONFIG_HOME/tonkarel/tonkarel.conf, or ~/.config/tonkarel/tonkarel.conf.
std::filesystem::path DefaultSettingsPath();
// $XDG_STATE_HOME/tonkarel/station.db, or ~/.local/state/tonkarel/station.db.
std::filesystem::path DefaultDatabasePath();

// The rows of the file; an absent file has none. Throws std::runtime_error when it cannot be read.
std::map<std::string, std::string> ReadSettings(const std::filesystem::path& path);

// The token in the file; a new one is drawn and added when there is none (`created` tells).
// Makes the file private to its owner. Throws std::runtime_error when it cannot.
std::string LoadOrCreateToken(const std::filesystem::path& path, bool& created);

}  // namespace tonkarel::station
