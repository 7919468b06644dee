#pragma once
// The settings in force: each key's value and where it came from: its default, a line of the
// settings file, or the command line, which overrides the file.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tonkarel::settings {

enum class TOrigin { Default, File, CommandLine };

struct TSettingValue {
    std::string Value;
    TOrigin Origin = TOrigin::Default;
    int Line = 0;  // the file's line, for TOrigin::File
};

class TSettings {
public:
    // Every key at its default; `file` is where Load reads.
    explicit TSettings(std::filesystem::path file);

    // The settings file, or nothing when the environment names no home.
    static TSettings ForUser();

    // Reads the file over the defaults; a missing file leaves them. A bad file changes nothing
    // and gives the one line naming file, line and key.
    std::optional<std::string> Load();

    // A value from the command line; `option` names it in the message (e.g. "--txdelay").
    std::optional<std::string> Override(std::string_view key, std::string_view value, std::string_view option);

    // The value of a key of the table (an unknown name is a programming error: std::out_of_range).
    const TSettingValue& Get(std::string_view key) const;
    const std::string& Value(std::string_view key) const { return Get(key).Value; }
    // "default", "FILE line N", "command line".
    std::string OriginText(std::string_view key) const;

    const std::filesystem::path& File() const { return file_; }
    bool FileExists() const { return fileExists_; }

private:
    std::filesystem::path file_;
    bool fileExists_ = false;
    std::map<std::string, TSettingValue, std::less<>> values_;
};

}  // namespace tonkarel::settings
