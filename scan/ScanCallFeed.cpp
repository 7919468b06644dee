/*
 * Hands out a range's calls one at a time from a cursor, and passes rejected entries on as lines
 * of text.
 */
#include "scan/ScanCallFeed.h"

#include <utility>

#include "signal/CallNumber.h"

namespace tonkarel::scan {

TScanCallFeed::TScanCallFeed(const TScanRange& range, std::uint64_t firstSend,
                             std::function<void(std::string_view)> report)
    : range_(range), firstSend_(firstSend), next_(firstSend), report_(std::move(report)) {}

std::optional<std::string> TScanCallFeed::TakeFirstCall() {
    if (Empty()) return std::nullopt;
    // Moves on one send per call taken, which SendOfTaken relies on: from send 5, id 2 is send 7.
    return range_.CallOfSend(next_++);
}

void TScanCallFeed::CallRejected(std::string_view entry, std::string_view reason) {
    report_("scan made " + signal::QuotedEntry(entry) + ", not a call number: " + std::string(reason));
}

}  // namespace tonkarel::scan
