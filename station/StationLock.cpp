/*
 * Lets one process at a time use a database, by an flock on a file beside it, and readies the
 * database file itself. The constructor takes the lock without waiting and writes its pid into the
 * file; a start that finds the lock taken reads that text back for its error. Describe may replace
 * the text later. The open descriptor is the lock, so it is kept for the object's life.
 */
#include "station/StationLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace tonkarel::station {
namespace {

std::string ReadAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    // Reads on from the bytes gathered so far, until the end, an error or 1024 bytes.
    while ((n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0 && text.size() < 1024)
        text.append(buffer, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

TStationLock::TStationLock(const std::filesystem::path& database) : path_(database.string() + ".lock") {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::runtime_error("cannot open the lock file " + path_.string() + ": " + std::strerror(errno));
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Saved first: ReadAll and close may overwrite errno.
        const int error = errno;
        const std::string holder = ReadAll(fd_);
        ::close(fd_);
        fd_ = -1;
        if (error == EWOULDBLOCK)
            throw std::runtime_error("the database " + database.string() + " is in use by another station" +
                                     (holder.empty() ? std::string() : " (" + holder + ")"));
        throw std::runtime_error("cannot lock " + path_.string() + ": " + std::strerror(error));
    }
    Describe("pid " + std::to_string(::getpid()));
}

TStationLock::~TStationLock() {
    // Closing the descriptor releases the lock; the file itself stays behind.
    if (fd_ >= 0) ::close(fd_);
}

void TStationLock::Describe(const std::string& holder) {
    if (fd_ < 0) return;
    const std::string line = holder + "\n";
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd_, line.data(), line.size(), 0);
    }
}

std::optional<std::string> PrepareDatabaseFile(const std::filesystem::path& database) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder = database.parent_path();
    if (!folder.empty() && !fs::exists(folder, error)) {
        // False without an error means that the folder was already there, which is fine.
        if (!fs::create_directories(folder, error) && error)
            return "cannot create the folder " + folder.string() + ": " + error.message();
        fs::permissions(folder, fs::perms::owner_all, error);
    }
    const int fd = ::open(database.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot open the database " + database.string() + ": " + std::strerror(errno);
    ::close(fd);
    return std::nullopt;
}

}  // namespace tonkarel::station
