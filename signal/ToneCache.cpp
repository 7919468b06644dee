/*
 * Finds tones by a linear scan, short because Store empties the list once it holds Capacity
 * entries. Store does not look for an equal key, so CachedTone calls Find first.
 */
#include "signal/ToneCache.h"

#include <algorithm>
#include <utility>

namespace tonkarel::signal {

std::span<const std::uint8_t> TToneCache::Find(const TToneKey& key) const noexcept {
    const auto found =
        std::find_if(Entries.begin(), Entries.end(), [&key](const TEntry& entry) { return entry.Key == key; });
    if (found == Entries.end()) return {};
    return found->Samples;
}

std::span<const std::uint8_t> TToneCache::Store(const TToneKey& key, std::vector<std::uint8_t> samples) {
    if (Entries.size() >= Capacity) Entries.clear();
    Entries.push_back(TEntry{key, std::move(samples)});
    return Entries.back().Samples;
}

}  // namespace tonkarel::signal
