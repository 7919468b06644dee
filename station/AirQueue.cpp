/*
 * Keeps the waiting entries in two containers that must change together: byId_ holds the entries,
 * order_ their sort keys. A key is computed from an entry's priority, rank and id, so the old key
 * has to be erased before those fields change. PlaceFor only works out a place, Reorder applies
 * it, and Renumber makes room when no rank fits.
 */
#include "station/AirQueue.h"

#include <algorithm>
#include <iterator>

namespace tonkarel::station {

void TAirQueue::Add(TEntry entry) {
    entry.State = TEntryState::Waiting;
    // An entry added under an id already present replaces the old one; if the old key stayed,
    // order_ could list the id twice.
    if (const auto old = byId_.find(entry.Id); old != byId_.end()) order_.erase(KeyOf(old->second));
    order_.insert(KeyOf(entry));
    byId_[entry.Id] = std::move(entry);
}

std::optional<TEntry> TAirQueue::TakeNext(TTimestamp now, std::vector<TEntry>& expired) {
    while (!order_.empty()) {
        const std::int64_t id = std::get<2>(*order_.begin());
        std::optional<TEntry> entry = Remove(id);
        // An entry whose expiry equals now counts as expired.
        if (entry->Expires && *entry->Expires <= now) {
            expired.push_back(std::move(*entry));
            continue;
        }
        return entry;
    }
    return std::nullopt;
}

std::optional<TEntry> TAirQueue::Remove(std::int64_t id) {
    const auto found = byId_.find(id);
    if (found == byId_.end()) return std::nullopt;
    TEntry entry = std::move(found->second);
    order_.erase(KeyOf(entry));
    byId_.erase(found);
    return entry;
}

const TEntry* TAirQueue::Find(std::int64_t id) const {
    const auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : &found->second;
}

std::optional<std::int64_t> TAirQueue::Position(std::int64_t id) const {
    const TEntry* entry = Find(id);
    if (!entry) return std::nullopt;
    // Linear, but only asked for the entries of one answer or a move.
    return static_cast<std::int64_t>(std::distance(order_.begin(), order_.find(KeyOf(*entry))));
}

std::vector<TEntry> TAirQueue::First(std::int64_t limit) const {
    std::vector<TEntry> entries;
    for (auto key = order_.begin(); key != order_.end() && static_cast<std::int64_t>(entries.size()) < limit; ++key)
        entries.push_back(byId_.at(std::get<2>(*key)));
    return entries;
}

std::optional<TAirQueue::TPlace> TAirQueue::PlaceFor(std::int64_t id, std::int64_t to) const {
    const TEntry* moving = Find(id);
    if (!moving) return std::nullopt;
    std::vector<const TEntry*> others;
    others.reserve(byId_.size());
    for (const TKey& key : order_)
        if (std::get<2>(key) != id) others.push_back(&byId_.at(std::get<2>(key)));
    TPlace place;
    place.Position = std::clamp<std::int64_t>(to, 0, static_cast<std::int64_t>(others.size()));
    if (others.empty()) {
        place.Priority = moving->Priority;
        place.Rank = moving->Rank;
        return place;
    }
    const std::size_t at = static_cast<std::size_t>(place.Position);
    // It takes the priority of the entry it follows (or, at the front, of the one it precedes),
    // so that the order by priority stays whole.
    if (at == 0) {
        place.Priority = others.front()->Priority;
        // With the others ranked 0, 1, 2, the front gets rank -1; ranks may be negative.
        place.Rank = others.front()->Rank - 1.0;
        return place;
    }
    const TEntry& above = *others[at - 1];
    place.Priority = above.Priority;
    if (at == others.size() || others[at]->Priority != above.Priority) {
        // The last place within a priority needs no room below it: with priorities 4, 4, 2 and to
        // = 2, the entry joins priority 4, one rank after the second.
        place.Rank = above.Rank + 1.0;
        // Later entries of the same priority have higher ranks still only if it is the last of them.
        return place;
    }
    const double middle = (above.Rank + others[at]->Rank) / 2.0;
    // Between ranks 1 and 2 the middle is 1.5. Repeated halving runs out of doubles, and
    // neighbours may share a rank; then no value lies strictly between them and the caller gets
    // nothing.
    if (middle <= above.Rank || middle >= others[at]->Rank) return std::nullopt;
    place.Rank = middle;
    return place;
}

void TAirQueue::Reorder(std::int64_t id, int priority, double rank) {
    const auto found = byId_.find(id);
    if (found == byId_.end()) return;
    order_.erase(KeyOf(found->second));
    found->second.Priority = priority;
    found->second.Rank = rank;
    order_.insert(KeyOf(found->second));
}

std::vector<TAirQueue::TOrder> TAirQueue::Renumber() {
    std::vector<TOrder> orders;
    double next = 0;
    for (const TKey& key : order_) orders.push_back({std::get<2>(key), -std::get<0>(key), next++});
    // Keys in a set cannot be changed in place, so the new places are collected first and order_
    // is rebuilt from them. The numbering runs on across priorities, which leaves the order as it
    // was.
    order_.clear();
    for (const TOrder& order : orders) {
        byId_.at(order.Id).Rank = order.Rank;
        order_.insert(KeyOf(byId_.at(order.Id)));
    }
    return orders;
}

}  // namespace tonkarel::station
