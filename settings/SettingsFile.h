#pragma once
// The settings file, $XDG_CONFIG_HOME/tonkarel/tonkarel.conf (~/.config/tonkarel/tonkarel.conf when
// XDG_CONFIG_HOME is not set): INI `key = value` lines, comments after ';' or '#' at the start of a
// line, no sections. Every key and value is checked against the key table; the first problem is
// reported as "FILE:LINE: ..." naming the key, and nothing of a bad file is used.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonkarel::settings {

// Where the settings file is, from the environment. Empty when neither XDG_CONFIG_HOME nor HOME
// (nor the password database) gives a home.
std::filesystem::path SettingsFilePath();

struct TFileEntry {
    std::string Key;
    std::string Value;
    int Line = 0;
};

struct TFileContent {
    bool Exists = false;
    std::vector<TFileEntry> Entries;   // in file order, each key at most once
    std::optional<std::string> Error;  // the first problem; Entries is empty then
};

// Reads and checks the file; a file that is not there is no error (Exists false).
TFileContent ReadSettingsFile(const std::filesystem::path& file);

// The same for text already in memory; `file` names it in messages.
TFileContent ParseSettingsText(std::string_view text, const std::filesystem::path& file);

// Checks the value and sets the key in the file, keeping every other line as it is: replaces the
// key's line or appends one. The file is written whole to a temporary file beside it, with mode
// 0600, and renamed over the old one, so a reader sees the old file or the new one, never half of
// one. Refuses (and changes nothing) when the file as it stands is bad. Returns the problem.
std::optional<std::string> WriteSetting(const std::filesystem::path& file, std::string_view key,
                                        std::string_view value);

}  // namespace tonkarel::settings
