#pragma once
// The database behind the sound path: one thread of its own owns the connection, so that nothing
// on the logic thread ever waits on SQLite.
//
// Two kinds of work reach it:
//   - records (a call went on air, was done, pause and level): kept in memory in their order and
//     written behind, retried until the database takes them, however long it is busy, locked,
//     read-only or full;
//   - requests (queue calls, remove, a contact, a read): run once, each in its own transaction,
//     and answered. A request that the database cannot take fails with nothing committed; while
//     the database is known to be failing, requests fail at once instead of waiting.
// Problems are reported once when the database fails and once when it is back.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "station/StationDatabase.h"

namespace tonkarel::station {

class TRecordKeeper {
public:
    using TWork = std::function<void(TStationDatabase&)>;
    // The database's state changed: the problem when it began failing, nothing when it is back
    // (with how many records were written late).
    using TReport = std::function<void(const std::optional<std::string>& problem, std::size_t caughtUp)>;

    // Takes the open database; its thread starts at once.
    TRecordKeeper(std::unique_ptr<TStationDatabase> database, TReport report);
    ~TRecordKeeper();
    TRecordKeeper(const TRecordKeeper&) = delete;
    TRecordKeeper& operator=(const TRecordKeeper&) = delete;

    // Any thread. Written behind, in order, until committed.
    void Record(TWork record);
    // Any thread. `work` runs once on the keeper's thread and commits what it changes in one
    // transaction of its own (the database's methods do), answering its asker itself; if it
    // throws (the database refused it), nothing of it is committed and `failed` gets the reason.
    // Requests run after the records before them have been written, and fail at once while
    // those cannot be.
    void Request(TWork work, std::function<void(const std::string& problem)> failed);

    // Records not yet written.
    std::size_t Backlog();
    // Ends the thread after trying to write the backlog for up to `patience`; returns how many
    // records stay unwritten. Requests still waiting fail.
    std::size_t Stop(std::chrono::milliseconds patience);

    // How long a request waits for a busy database before it fails.
    static constexpr auto BusyTimeout = std::chrono::milliseconds(1000);
    // How often a failing database is tried again.
    static constexpr auto RetryInterval = std::chrono::milliseconds(250);

private:
    struct TRequest {
        TWork Work;
        std::function<void(const std::string&)> Failed;
    };

    void Run();
    bool WriteBacklog(std::unique_lock<std::mutex>& guard);
    std::optional<std::string> RunRequest(TRequest& request);
    void Failing(const std::string& problem);

    std::unique_ptr<TStationDatabase> database_;
    TReport report_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<TWork> records_;
    std::deque<TRequest> requests_;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point stopBy_{};
    // Set while the database fails: the first problem, and when it was last tried.
    std::optional<std::string> failing_;
    std::chrono::steady_clock::time_point lastTry_{};
    std::size_t lateRecords_ = 0;
    std::thread thread_;
};

}  // namespace tonkarel::station
