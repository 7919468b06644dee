/*
 * Wraps a Mersenne Twister engine that each draw advances, so the same seed and the same sequence
 * of draws repeat the same numbers.
 */
#include "platform/RandomGenerator.h"

#include <chrono>
#include <stdexcept>

namespace tonkarel::platform {

TRandomGenerator::TRandomGenerator(std::uint32_t seed) : engine_(seed) {}

TRandomGenerator TRandomGenerator::SeededFromClock() {
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    return TRandomGenerator(static_cast<std::uint32_t>(ticks));
}

int TRandomGenerator::Draw(int from, int to) {
    if (from >= to) {
        throw std::invalid_argument("random range is empty");
    }
    // The distribution includes both its ends, so Draw(0, 6) covers 0 to 5.
    std::uniform_int_distribution<int> range(from, to - 1);
    return range(engine_);
}

}  // namespace tonkarel::platform
