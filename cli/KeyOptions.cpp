/*
 * Offers settings keys as command options and lays the values given over the settings file. Both
 * functions walk KeyOptions by index, so values[i] belongs to row i in each, and parsing has to
 * come between them.
 */
#include "cli/KeyOptions.h"

#include <algorithm>

#include "cli/CliError.h"

namespace tonkarel::cli {

void AddKeyOptions(TCommand command, TKeyOptionValues& values, std::span<const std::string_view> keys,
                   std::span<const TKeyOptionHelp> help) {
    for (std::size_t i = 0; i < KeyOptionCount; ++i) {
        const std::string_view key = KeyOptions[i].Key;
        if (!keys.empty() && std::ranges::find(keys, key) == keys.end()) continue;
        std::string text = KeyOptions[i].Help;
        // Help is matched by key, so its order does not matter, and an entry for a key left out
        // above has no effect.
        if (const auto own = std::ranges::find(help, key, &TKeyOptionHelp::Key); own != help.end()) text = own->Help;
        command.AddOption("--" + std::string(key), values[i], text).TypeName(KeyOptions[i].Type);
    }
}

settings::TSettings SettingsInForce(const TKeyOptionValues& values) {
    settings::TSettings loaded = settings::TSettings::ForUser();
    // The file is loaded first so that the options override it; a bad file stops the command even
    // if the options would replace its values.
    if (const auto problem = loaded.Load()) throw TCommandError(*problem + "; nothing is sent until it is mended");
    for (std::size_t i = 0; i < KeyOptionCount; ++i)
        if (const auto& value = values[i])
            if (const auto problem = loaded.Override(KeyOptions[i].Key, *value, std::string("--") + KeyOptions[i].Key))
                throw TCommandError(*problem);
    return loaded;
}

}  // namespace tonkarel::cli
