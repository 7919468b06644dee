/*
 * Finds the default paths, reads the settings rows and keeps an access token among them.
 * LoadOrCreateToken opens the file and restricts its mode before it reads the rows through
 * ReadSettings; only when they hold no token does it append a new one. The rest of the file is
 * left as it was.
 */
#include "station/SettingsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "station/AccessToken.h"

namespace tonkarel::station {
namespace {

std::filesystem::path BaseDirectory(const char* variable, const char* fallback)
{
    // A relative value is ignored: with HOME=/home/x, XDG_CONFIG_HOME=conf still gives
    // /home/x/.config. Without HOME the path starts at the current directory.
    if (const char* value = std::getenv(variable); value && *value == '/')
        return value;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / fallback;
}

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::runtime_error FileError(const std::string& what, const std::filesystem::path& path)
{
    return std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

std::filesystem::path DefaultSettingsPath()
{
    return BaseDirectory("XDG_CONFIG_HOME", ".config") / "tonkarel" / "tonkarel.conf";
}

std::filesystem::path DefaultDatabasePath()
{
    return BaseDirectory("XDG_STATE_HOME", ".local/state") / "tonkarel" / "station.db";
}

std::map<std::string, std::string> ReadSettings(const std::filesystem::path& path)
{
    std::map<std::string, std::string> rows;
    std::ifstream file(path);
    if (!file) {
        if (errno == ENOENT)
            return rows;
        throw FileError("cannot read the settings file", path);
    }
    std::string line;
    while (std::getline(file, line)) {
        const std::string text = Trimmed(line);
        // Section headings are skipped, so keys of all sections share one map.
        if (text.empty() || text[0] == '#' || text[0] == ';' || text[0] == '[')
            continue;
        const auto equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        // Splits at the first equals sign, so "token = a=b" gives the value "a=b". A later row
        // replaces an earlier one with the same key.
        rows[Trimmed(text.substr(0, equals))] = Trimmed(text.substr(equals + 1));
    }
    return rows;
}

std::string LoadOrCreateToken(const std::filesystem::path& path, bool& created)
{
    created = false;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    // Created private, and made private if it was not.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw FileError("cannot open the settings file", path);
    // The mode passed to open counts only for a file it creates; an existing one is changed here,
    // before a token is written to it.
    if (::fchmod(descriptor, 0600) != 0) {
        ::close(descriptor);
        throw FileError("cannot make the settings file private", path);
    }
    const auto rows = ReadSettings(path);
    // An empty token counts as none. The row appended below comes later in the file, so it wins
    // over the empty one at the next reading.
    if (const auto found = rows.find("token"); found != rows.end() && !found->second.empty()) {
        ::close(descriptor);
        return found->second;
    }
    const std::string token = NewAccessToken();
    struct stat status {};
    ::fstat(descriptor, &status);
    std::string row = "token = " + token + "\n";
    if (status.st_size > 0) {
        // Starts on a line of its own even when the file does not end with one.
        char last = '\n';
        // For a file holding just "port = 1", size 8, this reads the byte at offset 7, finds "1"
        // and puts a newline before the row.
        if (::pread(descriptor, &last, 1, status.st_size - 1) == 1 && last != '\n')
            row.insert(row.begin(), '\n');
    }
    const bool written = ::write(descriptor, row.data(), row.size()) == static_cast<ssize_t>(row.size());
    ::close(descriptor);
    if (!written)
        throw FileError("cannot write the access token to", path);
    created = true;
    return token;
}

}  // namespace tonkarel::station
