#pragma once
// One station per database: an exclusive lock on a file beside it, held while the station runs and
// released by the kernel however the process ends. The file tells a second start who holds it.

#include <filesystem>
#include <optional>
#include <string>

namespace tonkarel::station {

class TStationLock {
public:
    // Takes the lock of the database at `database` ("station.db" is locked through
    // "station.db.lock"); throws std::runtime_error with one line naming the holder when another
    // process has it.
    explicit TStationLock(const std::filesystem::path& database);
    ~TStationLock();
    TStationLock(const TStationLock&) = delete;
    TStationLock& operator=(const TStationLock&) = delete;

    // Tells later starts who this is ("pid 123, http://127.0.0.1:8073/").
    void Describe(const std::string& holder);

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// Creates the database's folder (private to its owner when made here) and the file itself with
// mode 0600 if it is missing, so that SQLite's own files beside it get that mode too.
std::optional<std::string> PrepareDatabaseFile(const std::filesystem::path& database);

}  // namespace tonkarel::station
