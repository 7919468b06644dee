/*
 * Reads the settings file through inih and changes single lines of it. ReadWhole fetches the
 * bytes, ParseSettingsText checks the raw lines and then lets inih pull them through NextLine and
 * deliver each pair to TakeEntry. NextLine and TakeEntry share one TParse, whose line counter
 * tells the handler where it is. WriteSetting parses the text both before and after its change,
 * and saves it through ReplaceFile only when the new value reads back.
 */
#include "settings/SettingsFile.h"

#include <fcntl.h>
#include <ini.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "settings/ReplaceFile.h"
#include "settings/SettingKeys.h"
#include "settings/UserDirectories.h"

namespace tonkarel::settings {
namespace {

namespace fs = std::filesystem;

// inih's line buffer; longer lines are refused rather than cut.
constexpr std::size_t LongestLine = 190;

std::string Where(const fs::path& file, int line) { return file.string() + ":" + std::to_string(line) + ": "; }

std::string SystemText(int error) { return std::strerror(error); }

// Hands inih one line at a time, so that the handler knows which line it is on. Leading blanks
// are dropped: an indented line is a line of its own, never the continuation of the one before.
struct TLineSource {
    // A view only: the text must outlive the parse. Position is the start of the next line, Line
    // the number of the one handed out last, counted from 1.
    std::string_view Text;
    std::size_t Position = 0;
    int Line = 0;
};

char* NextLine(char* buffer, int size, void* stream) {
    auto& source = *static_cast<TLineSource*>(stream);
    if (source.Position >= source.Text.size()) return nullptr;
    const auto end = source.Text.find('\n', source.Position);
    // The line keeps its newline, as a reader in the manner of fgets does; a last line without one
    // runs to the end of the text.
    std::string_view line = source.Text.substr(
        source.Position, end == std::string_view::npos ? std::string_view::npos : end - source.Position + 1);
    // Advanced by the full length before the blanks are dropped, or the next call would start
    // inside this line.
    source.Position += line.size();
    ++source.Line;
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Room is kept for the closing zero. ParseSettingsText has refused lines over 190 characters,
    // so with the newline and the zero a buffer of 192 bytes holds any line whole.
    const std::size_t length = std::min(line.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, line.data(), length);
    buffer[length] = '\0';
    return buffer;
}

struct TParse {
    const fs::path& File;
    TLineSource Source;
    TFileContent Content;
    int ErrorLine = 0;
    std::string ErrorText;

    void Refuse(std::string text) {
        // Only the first refusal is kept, since inih may go on to later lines after the handler
        // has refused one. Zero can mean none because lines count from 1.
        if (ErrorLine == 0) {
            ErrorLine = Source.Line;
            ErrorText = Where(File, Source.Line) + text;
        }
    }
};

// Called by inih for each pair. It must return nonzero to accept the pair and 0 to have the line
// counted as an error.
int TakeEntry(void* user, const char* section, const char* name, const char* value) {
    auto& parse = *static_cast<TParse*>(user);
    const std::string key = name;
    if (section != nullptr && *section != '\0') {
        parse.Refuse("key '" + key + "' is under a section [" + section +
                     "]: the settings file has no sections, only key = value lines");
        return 0;
    }
    const TSettingKey* known = FindSettingKey(key);
    if (known == nullptr) {
        parse.Refuse("unknown key '" + key + "' (the keys are " + SettingKeyNames() + ")");
        return 0;
    }
    for (const TFileEntry& entry : parse.Content.Entries)
        if (entry.Key == key) {
            parse.Refuse("key '" + key + "' is set twice (first on line " + std::to_string(entry.Line) + ")");
            return 0;
        }
    if (const auto problem = known->Check(value)) {
        parse.Refuse("bad value for key '" + key + "': " + *problem);
        return 0;
    }
    parse.Content.Entries.push_back({key, value, parse.Source.Line});
    return 1;
}

// Has three outcomes: no problem and exists false for a missing file, no problem and exists true
// with the text, or a problem with exists true.
std::optional<std::string> ReadWhole(const fs::path& file, std::string& text, bool& exists) {
    exists = false;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        exists = true;
        return file.string() + ": cannot be read: " + SystemText(errno);
    }
    exists = true;
    struct stat status {};
    // A folder can be opened for reading too, so the type is tested. Asking the open descriptor
    // makes sure that it is the very file read below.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return file.string() + ": cannot be read: not a regular file";
    }
    char chunk[4096];
    while (true) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return file.string() + ": cannot be read: " + SystemText(error);
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::nullopt;
}

}  // namespace

fs::path SettingsFilePath() {
    const fs::path config = UserDirectory("XDG_CONFIG_HOME", ".config");
    return config.empty() ? config : config / "tonkarel" / "tonkarel.conf";
}

TFileContent ParseSettingsText(std::string_view text, const fs::path& file) {
    TParse parse{file, {text, 0, 0}, {}, 0, {}};
    parse.Content.Exists = true;
    // Lines too long for the reader, and bytes that cannot be text, are refused before parsing.
    int number = 0;
    for (std::size_t start = 0; start < text.size();) {
        const auto end = text.find('\n', start);
        const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        ++number;
        // The newline is not counted: 190 characters pass, 191 do not.
        if (line.size() > LongestLine) {
            parse.Content.Error =
                Where(file, number) + "line longer than " + std::to_string(LongestLine) + " characters";
            return parse.Content;
        }
        // inih works on C strings, so whatever follows a zero byte in a line would be lost
        // unnoticed.
        if (line.find('\0') != std::string_view::npos) {
            parse.Content.Error = Where(file, number) + "holds a zero byte: not a text file";
            return parse.Content;
        }
        start = end == std::string_view::npos ? text.size() : end + 1;
    }
    // The result is 0 for success, the number of the first bad line, or negative when reading
    // failed.
    const int result = ::ini_parse_stream(NextLine, &parse.Source, TakeEntry, &parse);
    if (result != 0 || parse.ErrorLine != 0) {
        // A file with an error yields no entries at all, so no caller can apply half of it.
        parse.Content.Entries.clear();
        if (parse.ErrorLine != 0 && (result <= 0 || parse.ErrorLine <= result))
            parse.Content.Error = parse.ErrorText;
        else if (result > 0)
            parse.Content.Error = Where(file, result) + "not a 'key = value' line";
        else
            parse.Content.Error = file.string() + ": cannot be read";
    }
    return parse.Content;
}

TFileContent ReadSettingsFile(const fs::path& file) {
    std::string text;
    bool exists = false;
    if (auto problem = ReadWhole(file, text, exists)) {
        TFileContent content;
        content.Exists = exists;
        content.Error = std::move(problem);
        return content;
    }
    if (!exists) return {};
    return ParseSettingsText(text, file);
}

std::optional<std::string> WriteSetting(const fs::path& file, std::string_view key, std::string_view value) {
    // Key and value are checked before the file is read, so a bad request never gets as far as the
    // disk.
    const TSettingKey* known = FindSettingKey(key);
    if (known == nullptr) return "unknown key '" + std::string(key) + "' (the keys are " + SettingKeyNames() + ")";
    if (const auto problem = known->Check(value)) return "bad value for key '" + std::string(key) + "': " + *problem;

    std::string text;
    bool exists = false;
    if (auto problem = ReadWhole(file, text, exists)) return problem;
    const TFileContent before = exists ? ParseSettingsText(text, file) : TFileContent{};
    // A file with an error has no entries left to search, so the key's line could not be found and
    // might be added a second time.
    if (before.Error) return "not changed, the file must be mended first: " + *before.Error;

    const std::string line = std::string(key) + " = " + std::string(value);
    // Zero means that the key is not in the file yet. At most one entry can match, because the
    // parser refuses a key set twice.
    int replace = 0;
    for (const TFileEntry& entry : before.Entries)
        if (entry.Key == key) replace = entry.Line;
    std::string after;
    if (replace == 0) {
        after = text;
        // Without this the new line would be joined to a last line that lacks its newline.
        if (!after.empty() && after.back() != '\n') after += '\n';
        after += line + '\n';
    } else {
        std::istringstream lines(text);
        int number = 0;
        // getline splits at the same newlines as NextLine, so the numbers agree. The other lines,
        // comments included, are copied as they stand, and the last one gains a newline if it had
        // none.
        for (std::string current; std::getline(lines, current);) after += (++number == replace ? line : current) + '\n';
    }

    // What is written must read back as exactly this value (a value that the reader would cut at
    // an inline comment, say, is refused).
    const TFileContent check = ParseSettingsText(after, file);
    bool readsBack = false;
    for (const TFileEntry& entry : check.Entries) readsBack = readsBack || (entry.Key == key && entry.Value == value);
    if (check.Error || !readsBack)
        return "bad value for key '" + std::string(key) + "': '" + std::string(value) +
               "' would not read back as written (blanks at either end, or ' ;' inside)";
    // The new file has mode 0600 whatever the old one had, which matters as it may hold the token
    // and the broker's password.
    return ReplaceFile(file, after);
}

}  // namespace tonkarel::settings
