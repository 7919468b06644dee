#pragma once
// The station's database: the queue, the history and the contacts in one SQLite file (WAL). A
// change is committed before the call that makes it returns, so what was accepted survives a
// crash of the process. The schema carries a version and is brought up to date on open.
//
// One thread only: the station's logic thread owns the connection.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "station/Sqlite.h"
#include "station/StationRecords.h"

namespace tonkarel::station {

inline constexpr int SchemaVersion = 1;

enum class TChange { Done, NotFound, NotWaiting };

class TStationDatabase {
public:
    // Opens or creates the file and migrates its schema; throws TDatabaseError.
    explicit TStationDatabase(const std::string& path);

    int Version();

    // Entries taken by the sound path but not done when the process last ended go back to the
    // front of the queue, in their order. Returns how many.
    std::int64_t RequeueUnfinished();

    std::vector<TQueuedEntry> Append(const std::vector<TNewEntry>& entries, const std::string& source, TTimestamp now);
    // The next waiting entry, now taken.
    std::optional<TEntry> TakeNext();
    void MarkOnAir(std::int64_t id, TTimestamp now);
    void MarkDone(std::int64_t id, TTimestamp now);
    TChange Remove(std::int64_t id, TTimestamp now);
    // Moves a waiting entry to the position given (past the end means last); the position it got.
    TChange Move(std::int64_t id, std::int64_t to, std::int64_t& position);

    std::int64_t WaitingCount() const { return waiting_; }
    // Entries being sent, then up to `limit` waiting ones, in the order they will go.
    std::vector<TEntry> Queue(std::int64_t limit);
    std::optional<TEntry> Find(std::int64_t id);
    // Newest first, those with an id below `before` when given.
    std::vector<TEntry> History(std::int64_t limit, std::optional<std::int64_t> before);

    std::vector<TContact> Contacts();
    std::optional<TContact> FindContact(const std::string& name);
    // Replaces a contact of that name or adds it; members must be known contacts that are not
    // groups themselves. Returns the problem, if any, and changes nothing then.
    std::optional<std::string> PutContact(const TContact& contact);
    bool DeleteContact(const std::string& name);

private:
    void Migrate();
    double NextRank();
    void Renumber();
    TEntry ReadEntry(const TStatement& row) const;

    TConnection db_;
    std::int64_t waiting_ = 0;
};

}  // namespace tonkarel::station
