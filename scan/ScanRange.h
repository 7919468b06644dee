#pragma once
// The calls a scan sends, in order: every number from First up to Last in steps of Step (the last
// one sent is the highest First + k * Step not after Last), each Repeat times in a row. Sends are
// counted from 0, the first send of First; a scan of 000000 to 999999 is a million sends, so the
// calls are worked out as they are taken, never listed.

#include <cstdint>
#include <string>
#include <string_view>

namespace tonkarel::scan {

struct TScanRange {
    std::uint32_t First = 0;
    std::uint32_t Last = 0;
    std::uint32_t Step = 1;
    std::uint32_t Repeat = 1;

    // How many numbers, and how many sends (each number Repeat times).
    std::uint64_t Numbers() const { return (Last - First) / Step + 1; }
    std::uint64_t Sends() const { return Numbers() * Repeat; }
    // The call number of a send (below Sends()), six digits.
    std::string CallOfSend(std::uint64_t send) const;

    bool operator==(const TScanRange&) const = default;
};

// The ten numbers that differ from `call` (six digits) only in the last digit, ...0 to ...9, the
// call itself among them, in order.
TScanRange SiblingsOf(std::string_view call, std::uint32_t repeat);

// "123450 to 123459", with " in steps of 5" and ", each 3 times" when they apply.
std::string ScanRangeText(const TScanRange& range);

// Six digits, with leading zeros.
std::string CallNumberText(std::uint32_t number);

}  // namespace tonkarel::scan
