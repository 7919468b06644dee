/*
 * Keeps two programs from keying through the same device at once, with an flock on a file in a
 * folder of the user's own. The key line is reduced to a name for its device, the name to a file
 * name, and TakeKeyLock opens and locks that file without waiting. The returned TKeyLock owns the
 * descriptor, and the lock lasts until it is closed. The file stays behind afterwards, so its
 * presence alone does not mean the key is in use.
 */
#include "keying/KeyLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "keying/Cm108Key.h"

namespace tonkarel::keying {
namespace {

// A device named through a link (/dev/serial/by-id/...) is the same device as its target.
std::string DevicePath(const std::string& path) {
    // The error_code overload does not throw: a device that is not there keeps the path as
    // written.
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(path, error);
    return error ? path : canonical.string();
}

std::string GpioChipPath(const std::string& chip) { return DevicePath(chip.starts_with('/') ? chip : "/dev/" + chip); }

// Key lines that would use the same device must give the same name here, or both would get a lock.
// An empty name means there is nothing to lock.
struct TLockNamer {
    std::string operator()(const TNoKeyLine&) const { return {}; }
    // The modem lines are left out, so a key on RTS and one on DTR of the same port exclude each
    // other.
    std::string operator()(const TSerialKeyLine& line) const { return DevicePath(line.Device); }
    std::string operator()(const TCm108KeyLine& line) const {
        if (!line.Device.empty()) return DevicePath(line.Device);
        // The search turns "first one found" into a path, so this line and one naming that device
        // outright share a lock.
        const auto found = FindCm108();
        return found ? DevicePath(*found) : std::string();
    }
    std::string operator()(const TGpioKeyLine& line) const {
        // The offset is part of the name: two lines of one chip can be used by different programs.
        return GpioChipPath(line.Chip) + ":" + std::to_string(line.Offset);
    }
    std::string operator()(const TRigKeyLine& line) const {
        // A rigctld is found by its address; any other rig by the device its port names.
        if (line.Model == RigctldModel) return "rigctld:" + line.Port;
        // A device path gets no prefix, so a rig and a serial key on the same port collide as they
        // should.
        return line.Port.starts_with('/') ? DevicePath(line.Port) : "rig:" + line.Port;
    }
};

// The name as a file name: letters, digits, '.', '-' and '_' stay, anything else is %XX.
std::string FileName(const std::string& name) {
    // "/dev/ttyUSB0" becomes "key-%2Fdev%2FttyUSB0.lock". The slash must go for the file to lie
    // directly in the folder, and '%' is itself escaped, so different names cannot give the same
    // file.
    std::string file = "key-";
    for (const unsigned char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        if (plain) {
            file += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            file += escaped;
        }
    }
    return file + ".lock";
}

// The process id the holder wrote into the file, if it has yet.
std::optional<long> Holder(int fd) {
    // Zero-filled and read one byte short, so strtol always finds an end.
    char text[32] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got <= 0) return std::nullopt;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (end == text || pid <= 0) return std::nullopt;
    return pid;
}

TKeyError FolderError(const std::filesystem::path& folder, const std::string& cause) {
    return {"cannot take the key's lock in " + folder.string() + ": " + cause,
            "XDG_RUNTIME_DIR must name a folder of your own"};
}

}  // namespace

// The source is left with -1; otherwise both destructors would close the descriptor.
TKeyLock::TKeyLock(TKeyLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TKeyLock& TKeyLock::operator=(TKeyLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

TKeyLock::~TKeyLock() {
    // Closing releases the lock, as the kernel also does when the process dies.
    if (fd_ >= 0) ::close(fd_);
}

std::string KeyLockName(const TKeyLine& line) { return std::visit(TLockNamer{}, line); }

std::filesystem::path KeyLockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / "tonkarel";
    return std::filesystem::temp_directory_path() / ("tonkarel-" + std::to_string(::getuid()));
}

TTakenKeyLock TakeKeyLock(const TKeyLine& line, const std::filesystem::path& folder) {
    const std::string name = KeyLockName(line);
    // No lock and no error: the caller may go ahead.
    if (name.empty()) return {};
    // The folder is the user's alone: a folder someone else could write to could hand over a
    // link in place of the lock file.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {{}, FolderError(folder, std::strerror(errno))};
    // EEXIST does not say what is there, so it is examined. lstat does not follow a link, which
    // therefore fails the folder test; mode 0775 fails on the group's write bit, 0755 passes.
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) return {{}, FolderError(folder, std::strerror(errno))};
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 022) != 0)
        return {{}, FolderError(folder, "not a folder of this user's alone")};

    const std::filesystem::path file = folder / FileName(name);
    // Opened without O_TRUNC, since the file may still hold the process id of a running holder.
    // O_CLOEXEC keeps a program started from here from holding the lock on.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return {{}, FolderError(folder, std::strerror(errno))};
    // Owns the descriptor from here on, so each return below that does not hand it over closes it.
    TKeyLock lock(fd);
    // The lock belongs to this open of the file, so a second take within the same process is
    // refused as well.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK) return {{}, FolderError(folder, std::strerror(error))};
        const auto holder = Holder(fd);
        return {{},
                TKeyError{"the key " + KeyLineText(line) + " is in use by " +
                              (holder ? "process " + std::to_string(*holder) : std::string("another process")),
                          "one program at a time keys a transmitter; stop the other first (its lock: " + file.string() +
                              ")"}};
    }
    // Written only once the lock is held. The file is emptied first, so a shorter id leaves no
    // rest of a longer one.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        return {{}, FolderError(folder, std::strerror(errno))};
    return {std::move(lock), std::nullopt};
}

}  // namespace tonkarel::keying
