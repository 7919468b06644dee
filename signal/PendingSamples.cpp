/*
 * A byte queue in one vector: what lies before ReadOffset is consumed, the rest is held, and
 * ReadOffset must not pass the vector's end or size() would wrap.
 */
#include "signal/PendingSamples.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tonkarel::signal {

void TPendingSamples::clear() noexcept {
    Bytes.clear();
    ReadOffset = 0;
}

void TPendingSamples::MakeRoomAtFront() {
    // With 300 consumed and 200 held, the 200 move to the front; with 100 consumed and 400 held,
    // nothing moves yet.
    if (ReadOffset == 0 || ReadOffset < size()) return;
    Bytes.erase(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(ReadOffset));
    ReadOffset = 0;
}

void TPendingSamples::append(std::uint8_t sample) {
    MakeRoomAtFront();
    Bytes.push_back(sample);
}

void TPendingSamples::append(std::span<const std::uint8_t> samples) {
    MakeRoomAtFront();
    Bytes.insert(Bytes.end(), samples.begin(), samples.end());
}

void TPendingSamples::take_front(std::span<std::uint8_t> out) {
    // Checked before copying, so a refused take changes neither the buffer nor the held samples.
    if (out.size() > size())
        throw std::out_of_range("cannot take " + std::to_string(out.size()) + " samples, only " +
                                std::to_string(size()) + " are pending");
    const auto first = Bytes.begin() + static_cast<std::ptrdiff_t>(ReadOffset);
    std::copy(first, first + static_cast<std::ptrdiff_t>(out.size()), out.begin());
    ReadOffset += out.size();
    // Resetting an emptied store costs no move.
    if (ReadOffset == Bytes.size()) clear();
}

std::span<const std::uint8_t> TPendingSamples::view() const noexcept {
    return std::span<const std::uint8_t>(Bytes).subspan(ReadOffset);
}

}  // namespace tonkarel::signal
