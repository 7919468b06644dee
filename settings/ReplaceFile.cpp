/*
 * Replaces a file by writing a temporary one in the same folder and renaming it over the target.
 * The order is what protects the old text: write, flush, close, then rename, so a failure before
 * the rename leaves the target untouched. Those failure paths remove the temporary file.
 */
#include "settings/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tonkarel::settings {
namespace {

namespace fs = std::filesystem;

// Makes the folders up to the file's, each new one readable by its owner only.
std::optional<std::string> MakeFolders(const fs::path& folder) {
    // The recursion ends at the first folder that exists, or at the empty path of a relative name;
    // the missing ones are then made from the outermost inwards.
    if (folder.empty() || fs::is_directory(folder)) return std::nullopt;
    if (auto problem = MakeFolders(folder.parent_path())) return problem;
    // EEXIST is no failure: another process may have made the folder since the test above.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return folder.string() + ": cannot be made: " + std::strerror(errno);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ReplaceFile(const fs::path& file, const std::string& text) {
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    if (auto problem = MakeFolders(file.parent_path())) return problem;
    // The temporary file sits in the target's own folder because rename cannot cross file systems.
    // mkstemp overwrites the X's in place, so name holds the real path afterwards.
    std::string name = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(name.data());  // mode 0600
    if (fd < 0) return file.string() + ": cannot be written: " + std::strerror(errno);
    auto fail = [&](const std::string& what) {
        // Saved first, since close and unlink may change errno.
        const int error = errno;
        ::close(fd);
        ::unlink(name.c_str());
        return std::optional<std::string>(file.string() + ": " + what + ": " + std::strerror(error));
    };
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot be written");
        }
        // A write may take fewer bytes than asked; the loop goes on after those taken.
        written += static_cast<std::size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    if (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) return fail("cannot be written");
    // A late write error can show up here. The lambda above is not used, as it would close the
    // descriptor a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        return file.string() + ": cannot be written: " + std::strerror(error);
    }
    if (::rename(name.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(name.c_str());
        return file.string() + ": cannot be replaced: " + std::strerror(error);
    }
    // Flushing the folder makes the rename itself last through a crash. Its result is ignored
    // because the new text is already in place.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return std::nullopt;
}

}  // namespace tonkarel::settings
