#pragma once
// The instant a call is to go on air ("at"), in UTC at millisecond precision:
// "2026-12-18T23:10:00.250Z" (the fraction may be left out or have fewer digits). Kept as
// milliseconds since 1970-01-01T00:00:00Z.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tonkarel::station {

std::optional<std::int64_t> ParseUtcInstant(std::string_view text);
std::string UtcInstantText(std::int64_t milliseconds);

// Whether the kernel counts the system clock as synchronised (by NTP or PTP, adjtimex): instants
// mean the same on every station only then. Keeping the clock is the host's job.
bool SystemClockSynchronised();

}  // namespace tonkarel::station
