/*
 * Prints, looks up and changes the user's settings through one command with two optional
 * subcommands. AddConfigCommand binds the command line's texts to strings shared with the
 * callbacks, so the work starts only after parsing, in ListSettings, GetSetting or SetSetting. All
 * three go through LoadedSettings, which turns a missing home folder or a bad file into a
 * TCommandError before anything is printed or written. The help text is put together from the same
 * key table that the listing walks.
 */
#include "cli/ConfigCommand.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

#include "cli/CliError.h"
#include "settings/SettingKeys.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

namespace tonkarel::cli {
namespace {

// An empty path means that no home folder was found, which is a failure of the surroundings
// (status 1). A problem from Load keeps TCommandError's default status instead.
settings::TSettings LoadedSettings() {
    settings::TSettings loaded = settings::TSettings::ForUser();
    if (loaded.File().empty())
        throw TCommandError("no settings file: neither XDG_CONFIG_HOME nor HOME names a home folder", 1);
    if (const auto problem = loaded.Load()) throw TCommandError(*problem);
    return loaded;
}

const settings::TSettingKey& KnownKey(const std::string& name) {
    const settings::TSettingKey* key = settings::FindSettingKey(name);
    if (key == nullptr)
        throw TCommandError("unknown key '" + name + "' (the keys are " + settings::SettingKeyNames() + ")");
    return *key;
}

// What a listing shows of a value: a secret only says whether it is set.
std::string Shown(const settings::TSettingKey& key, const std::string& value) {
    // An unset secret shows as nothing, just like any other empty value, so the listing still
    // tells set from unset.
    if (key.Secret) return value.empty() ? "" : "(set, not shown)";
    return value;
}

// Output is buffered, so a full disk or a closed pipe may show up only at the flush; testing the
// stream before it could report success for lost text.
void Flush() {
    std::cout.flush();
    if (!std::cout) throw TCommandError("cannot write to standard output", 1);
}

void ListSettings() {
    const settings::TSettings loaded = LoadedSettings();
    std::cout << "# " << loaded.File().string() << (loaded.FileExists() ? "" : " (not there: all defaults)") << '\n';
    std::size_t width = 0;
    // The 3 stands for " = ": ptt with the value serial:/dev/ttyUSB0:RTS needs 3 + 3 + 23 = 29
    // characters. This sum must match the line built below, or the unsigned width - line.size()
    // could wrap round to a huge padding.
    for (const settings::TSettingKey& key : settings::SettingKeys())
        width = std::max(width, key.Name.size() + 3 + Shown(key, loaded.Value(key.Name)).size());
    for (const settings::TSettingKey& key : settings::SettingKeys()) {
        const std::string line = std::string(key.Name) + " = " + Shown(key, loaded.Value(key.Name));
        std::cout << line << std::string(width - line.size(), ' ') << "  # " << loaded.OriginText(key.Name) << '\n';
    }
    Flush();
}

void GetSetting(const std::string& name) {
    // Called only for its throw, and before the file is read, so a misspelt key is reported first
    // even when the file is bad too.
    KnownKey(name);
    const settings::TSettings loaded = LoadedSettings();
    // A secret is printed only when asked for by name, for scripts; listings never show it.
    std::cout << loaded.Value(name) << '\n';
    Flush();
}

void SetSetting(const std::string& name, const std::string& value) {
    KnownKey(name);
    // A bad file is bad input, whatever is to be set.
    const std::filesystem::path file = LoadedSettings().File();
    // The exit status hangs on how WriteSetting words its problem: a text starting with "bad
    // value" is bad input, any other gives 1. Rewording that message changes the status scripts
    // see.
    if (const auto problem = settings::WriteSetting(file, name, value))
        throw TCommandError(*problem, problem->starts_with("bad value") ? BadInputStatus : 1);
}

constexpr const char* ConfigFooter = R"(The settings file is $XDG_CONFIG_HOME/tonkarel/tonkarel.conf, or
~/.config/tonkarel/tonkarel.conf when XDG_CONFIG_HOME is not set. It holds
"key = value" lines; lines starting with ';' or '#' are comments. The window
reads it at start-up; play's options override it.

Keys:
)";

// The words of text in lines of at most `width` characters, each after `indent`.
std::string Wrapped(std::string_view text, std::size_t indent, std::size_t width) {
    // With indent 2 and width 10, "one two three" gives "  one two" (2 + 3 + 1 + 3 = 9 fits) and "
    // three" (2 + 7 + 1 + 5 = 15 does not).
    std::string out;
    std::string line;
    auto flush = [&] {
        out += std::string(indent, ' ') + line + "\n";
        line.clear();
    };
    while (!text.empty()) {
        const auto space = text.find(' ');
        const std::string_view word = text.substr(0, space);
        // The test for an empty line lets a word longer than the width stand alone on its line,
        // rather than putting out a blank line before it.
        if (!line.empty() && indent + line.size() + 1 + word.size() > width) flush();
        line += (line.empty() ? "" : " ") + std::string(word);
        // The last word has no space after it; npos + 1 would wrap to 0, remove nothing and loop
        // for ever.
        text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
    }
    if (!line.empty()) flush();
    return out;
}

std::string KeysHelp() {
    std::string text = ConfigFooter;
    for (const settings::TSettingKey& key : settings::SettingKeys())
        text +=
            "  " + std::string(key.Name) + " (default '" + std::string(key.Default) + "')\n" + Wrapped(key.Help, 6, 79);
    text += R"(
Without a subcommand, config prints every key's value in force and where it
came from (default, or the file and line). "config get KEY" prints one value
alone, for scripts. "config set KEY VALUE" checks the value and writes it: the
file is replaced whole (mode 0600), other lines are kept as they are.

A bad file (an unknown key, a bad value, a line that is not key = value) is
reported with its file, line and key; nothing is sent until it is mended.

Exit status: 0 on success; 1 when the file cannot be read or written; 2 for a
bad file, an unknown key or a bad value.

Examples:
  tonkarel-cli config
  tonkarel-cli config set ptt serial:/dev/ttyUSB0:RTS
  tonkarel-cli config get txdelay)";
    return text;
}

}  // namespace

void AddConfigCommand(TCommand program) {
    TCommand config =
        program.AddSubcommand("config", "Show the settings in force and where each came from; get or set one");
    config.Footer(KeysHelp());
    // None or one: bare config lists the settings, and get and set cannot be given together.
    config.RequireSubcommand(0, 1);

    // The options write into these strings during parsing, after this function has returned, so
    // the callbacks hold shared ownership. Both subcommands can use the same name because at most
    // one of them is given.
    auto name = std::make_shared<std::string>();
    auto value = std::make_shared<std::string>();
    TCommand get = config.AddSubcommand("get", "Print the value in force of one key");
    get.AddOption("KEY", *name, "The key").Required().TypeName("");
    get.Callback([name] { GetSetting(*name); });

    TCommand set = config.AddSubcommand("set", "Check a value and write it to the settings file");
    set.AddOption("KEY", *name, "The key").Required().TypeName("");
    set.AddOption("VALUE", *value, "The new value").Required().TypeName("");
    set.Callback([name, value] { SetSetting(*name, *value); });

    // Without the check, get and set would print the whole listing as well whenever config's own
    // callback runs beside theirs.
    config.Callback([config] {
        if (!config.SubcommandGiven()) ListSettings();
    });
}

}  // namespace tonkarel::cli
