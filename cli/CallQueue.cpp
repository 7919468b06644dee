#include "cli/CallQueue.h"

#include "signal/CallNumber.h"

namespace tonkarel::cli {

TCallQueue::TCallQueue(bool held, std::function<void(std::string_view)> report)
    : held_(held), report_(std::move(report)) {}

std::optional<std::string> TCallQueue::TakeFirstCall() {
    if (calls_.empty()) return std::nullopt;
    std::string call = std::move(calls_.front());
    calls_.pop_front();
    return call;
}

void TCallQueue::CallRejected(std::string_view entry, std::string_view reason) {
    // Entries are checked as they are queued, so this means a fault of our own; say so all the same.
    if (report_) report_("queued entry " + signal::QuotedEntry(entry) + " dropped: " + std::string(reason));
}

}  // namespace tonkarel::cli
