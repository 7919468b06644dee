#pragma once
// Tones already computed for one signal state.
//
// A tone's samples depend only on its frequency, nominal length, level and rate, and the program asks
// for the same dozen tones over and over, so each is computed once and then copied. The cache is
// bounded: when it is full it starts again, which only costs recomputation.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tonkarel::signal {

struct TToneKey {
    std::uint16_t Frequency = 0;
    std::uint16_t DurationMs = 0;
    std::uint8_t Amplitude = 0;
    std::uint16_t SampleRate = 0;

    friend bool operator==(const TToneKey&, const TToneKey&) = default;
};

class TToneCache {
public:
    // Enough for every tone at every level the slider gives, at one rate.
    static constexpr std::size_t Capacity = 64;

    // The stored samples of the tone, or an empty span when it has not been computed.
    std::span<const std::uint8_t> Find(const TToneKey& key) const noexcept;

    // Keeps the samples of the tone and returns them; valid until the next Store.
    std::span<const std::uint8_t> Store(const TToneKey& key, std::vector<std::uint8_t> samples);

    std::size_t size() const noexcept { return Entries.size(); }

private:
    struct TEntry {
        TToneKey Key;
        std::vector<std::uint8_t> Samples;
    };
    std::vector<TEntry> Entries;
};

}  // namespace tonkarel::signal
