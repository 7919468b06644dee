#pragma once
// The runtime's pseudo-random generator: seeded once, draws uniformly distributed integers.

#include <cstdint>
#include <random>

namespace tonkarel::platform {

class TRandomGenerator {
public:
    explicit TRandomGenerator(std::uint32_t seed);

    // Seeded from the low 32 bits of the high-resolution clock.
    static TRandomGenerator SeededFromClock();

    // An integer from `from` up to, not including, `to`, each equally likely. Requires from < to.
    int Draw(int from, int to);

private:
    std::mt19937 engine_;
};

}  // namespace tonkarel::platform
