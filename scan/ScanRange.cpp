/*
 * Works out call numbers by arithmetic from a range's four fields, so a scan's place is just a
 * send count and no list is kept.
 */
#include "scan/ScanRange.h"

#include <cstdio>

namespace tonkarel::scan {

std::string CallNumberText(std::uint32_t number) {
    char text[16];
    // The remainder keeps the text at six digits: 42 gives 000042.
    std::snprintf(text, sizeof text, "%06u", static_cast<unsigned>(number % 1000000));
    return text;
}

std::string TScanRange::CallOfSend(std::uint64_t send) const {
    // The division must come first, as it drops the repeats: with First 100, Step 5 and Repeat 3,
    // send 7 gives 7 / 3 = 2, then 100 + 2 * 5, so 000110.
    return CallNumberText(static_cast<std::uint32_t>(First + send / Repeat * Step));
}

TScanRange SiblingsOf(std::string_view call, std::uint32_t repeat) {
    std::uint32_t number = 0;
    for (const char digit : call) number = number * 10 + static_cast<std::uint32_t>(digit - '0');
    // Integer division clears the last digit: 123457 gives 12345, then 123450, and the range ends
    // at 123459.
    const std::uint32_t first = number / 10 * 10;
    return {first, first + 9, 1, repeat};
}

std::string ScanRangeText(const TScanRange& range) {
    std::string text = CallNumberText(range.First) + " to " + CallNumberText(range.Last);
    if (range.Step != 1) text += " in steps of " + std::to_string(range.Step);
    if (range.Repeat != 1) text += ", each " + std::to_string(range.Repeat) + " times";
    return text;
}

}  // namespace tonkarel::scan
