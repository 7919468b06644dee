#pragma once
// Samples generated but not yet handed to the device, oldest first.
//
// Tones are appended at the back and whole device buffers are taken from the front. Taking only
// advances a read offset; the held bytes are moved back to the start of the store when new samples
// arrive and the consumed part is at least as long as what is still held, so each byte is moved at
// most once and the store stays about twice as large as what it holds.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tonkarel::signal {

class TPendingSamples {
public:
    std::size_t size() const noexcept { return Bytes.size() - ReadOffset; }
    bool empty() const noexcept { return size() == 0; }
    void clear() noexcept;

    void append(std::uint8_t sample);
    void append(std::span<const std::uint8_t> samples);

    // Moves the oldest out.size() samples into out; throws std::out_of_range when fewer are held.
    void take_front(std::span<std::uint8_t> out);

    // The held samples, oldest first; valid until the next change.
    std::span<const std::uint8_t> view() const noexcept;

private:
    void MakeRoomAtFront();

    std::vector<std::uint8_t> Bytes;
    std::size_t ReadOffset = 0;
};

}  // namespace tonkarel::signal
