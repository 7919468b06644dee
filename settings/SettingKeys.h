#pragma once
// The keys the settings file may hold, shared by the window, the CLI and the station.

#include <span>
#include <string>
#include <string_view>

#include "settings/SettingKey.h"

namespace tonkarel::settings {

std::span<const TSettingKey> SettingKeys();

// The key of that name, or nullptr.
const TSettingKey* FindSettingKey(std::string_view name);

// "device, ptt, ..." for messages.
std::string SettingKeyNames();

}  // namespace tonkarel::settings
