#pragma once
// The station's database: the queue, the history and the contacts in one SQLite file (WAL). A
// change is committed before the call that makes it returns, so what was accepted survives a
// crash of the process. The schema carries a version and is brought up to date on open.
//
// One thread only: the record keeper's thread owns the connection (see RecordKeeper.h).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/Sqlite.h"
#include "station/StationRecords.h"

namespace tonkarel::station {

inline constexpr int SchemaVersion = 2;

enum class TChange { Done, NotFound, NotWaiting };

// A request key is remembered this long (milliseconds).
inline constexpr TTimestamp RequestKeyLifetime = 24 * 3600 * 1000LL;

struct TKeyedAppend {
    std::vector<TQueuedEntry> Queued;  // positions are those at the time of queueing
    bool Replayed = false;             // the key was known: nothing new was queued
};

class TStationDatabase {
public:
    // Opens or creates the file and migrates its schema; throws TDatabaseError.
    explicit TStationDatabase(const std::string& path);

    int Version();
    // How long a statement waits for a lock that another connection holds.
    void SetBusyTimeout(std::chrono::milliseconds timeout);
    // One transaction around several changes.
    TTransaction Transaction() { return TTransaction(db_); }

    // Entries taken by the sound path but not done when the process last ended go back to the
    // front of the queue, in their order. Returns how many.
    std::int64_t RequeueUnfinished();

    std::vector<TQueuedEntry> Append(const std::vector<TNewEntry>& entries, const std::string& source, TTimestamp now);
    // Appends unless `key` was given within RequestKeyLifetime; then returns what that request
    // queued. One transaction.
    TKeyedAppend AppendKeyed(const std::vector<TNewEntry>& entries, const std::string& source, TTimestamp now,
                             const std::optional<std::string>& key);
    // The waiting entries, in the order they will go.
    std::vector<TEntry> LoadWaiting();
    // A waiting entry leaves the queue unsent (removed or expired); false if it was not waiting.
    bool MarkLeft(std::int64_t id, TEntryState state, TTimestamp now);
    // Gives a waiting entry its place (see TAirQueue).
    void SetOrder(std::int64_t id, int priority, double rank);
    // The station's own values (pause, level) kept over a restart.
    std::optional<std::int64_t> StateValue(std::string_view name);
    void SetStateValue(std::string_view name, std::int64_t value);
    // The next waiting entry, now taken.
    std::optional<TEntry> TakeNext();
    void MarkOnAir(std::int64_t id, TTimestamp now);
    void MarkDone(std::int64_t id, TTimestamp now);
    TChange Remove(std::int64_t id, TTimestamp now);
    // Moves a waiting entry to the position given (past the end means last); the position it got.
    TChange Move(std::int64_t id, std::int64_t to, std::int64_t& position);

    std::int64_t WaitingCount();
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
    std::vector<TQueuedEntry> Insert(const std::vector<TNewEntry>& entries, const std::string& source, TTimestamp now);

    TConnection db_;
};

}  // namespace tonkarel::station
