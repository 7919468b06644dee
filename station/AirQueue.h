#pragma once
// The waiting calls as the sound path sees them, in memory: taking the next call never waits on
// the database. Ordered by priority (4 first), then by rank (the order of queueing, or where a
// move put an entry). The database holds the same entries; the station keeps the two in step.
//
// One thread only: the station's logic thread.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "station/StationRecords.h"

namespace tonkarel::station {

class TAirQueue {
public:
    void Add(TEntry entry);
    // The next entry that has not expired by `now`, taken out; the expired ones before it are
    // taken out too and listed in `expired`.
    std::optional<TEntry> TakeNext(TTimestamp now, std::vector<TEntry>& expired);
    std::optional<TEntry> Remove(std::int64_t id);
    const TEntry* Find(std::int64_t id) const;
    // Where an entry stands, 0 being the next to go.
    std::optional<std::int64_t> Position(std::int64_t id) const;
    std::int64_t Size() const { return static_cast<std::int64_t>(byId_.size()); }
    // The first `limit` entries, in the order they will go.
    std::vector<TEntry> First(std::int64_t limit) const;

    // The priority and rank that put an entry at `to` among the others (past the end means last),
    // with the position it gets; nothing when no rank fits between its neighbours (see Renumber).
    struct TPlace {
        int Priority = 0;
        double Rank = 0;
        std::int64_t Position = 0;
    };
    std::optional<TPlace> PlaceFor(std::int64_t id, std::int64_t to) const;
    // Gives an entry its new place.
    void Reorder(std::int64_t id, int priority, double rank);
    // Spreads the ranks out again (0, 1, 2, ... in the present order); the new places by id.
    struct TOrder {
        std::int64_t Id = 0;
        int Priority = 0;
        double Rank = 0;
    };
    std::vector<TOrder> Renumber();

private:
    using TKey = std::tuple<int, double, std::int64_t>;  // -priority, rank, id
    static TKey KeyOf(const TEntry& entry) { return {-entry.Priority, entry.Rank, entry.Id}; }

    std::set<TKey> order_;
    std::map<std::int64_t, TEntry> byId_;
};

}  // namespace tonkarel::station
