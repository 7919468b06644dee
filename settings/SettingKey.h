#pragma once
// One key of the settings file as data: its name, the value in force when nothing sets it, the
// check of a value, and the line of help that `tonkarel-cli config` and the messages use.

#include <optional>
#include <string>
#include <string_view>

namespace tonkarel::settings {

// Why the value is not acceptable (the message's tail after the key), or nothing when it is.
using TValueCheck = std::optional<std::string> (*)(std::string_view value);

struct TSettingKey {
    std::string_view Name;
    std::string_view Default;
    TValueCheck Check;
    std::string_view Help;
    bool Secret = false;  // never shown: listings say only whether it is set
};

}  // namespace tonkarel::settings
