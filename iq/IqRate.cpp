/*
 * Refuses a rate unless it divides evenly by ToneBaseRate: 220250 passes as 10 times 22025, while
 * 220251 gets a message.
 */
#include "iq/IqRate.h"

namespace tonkarel::iq {

std::optional<std::string> IqRateProblem(std::uint64_t rate) {
    // Zero needs its own test because it would pass the remainder test.
    if (rate == 0 || rate % ToneBaseRate != 0 || rate > HighestIqRate)
        return "IQ rate " + std::to_string(rate) + ": must be a whole multiple of " + std::to_string(ToneBaseRate) +
               " up to " + std::to_string(HighestIqRate) + " (for example 220250 or 2202500)";
    return std::nullopt;
}

}  // namespace tonkarel::iq
