#pragma once
// The random call generator: one step every timer tick, adding nothing most of the time.

#include <functional>
#include <string>
#include <vector>

namespace tonkarel::window {

// A uniform draw from `from` up to, not including, `to`.
using TDraw = std::function<int(int from, int to)>;

// `number` in decimal, with leading zeros to six characters. Requires 0 <= number <= 999999.
std::string FormatCallNumber(int number);

// One step: one chance in four of a new call number from 1 to 999998, which, one time in four,
// stands three times in a row. Returns the entries to append, oldest first (none, one or three).
std::vector<std::string> RandomCallStep(const TDraw& draw);

}  // namespace tonkarel::window
