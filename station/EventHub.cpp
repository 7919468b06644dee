/*
 * Numbers published events from 1 and keeps the latest in a queue under one lock, from which each
 * reader copies what lies beyond its own cursor.
 */
#include "station/EventHub.h"

namespace tonkarel::station {

void TEventHub::Publish(std::string name, std::string data) {
    {
        std::lock_guard guard(lock_);
        events_.push_back({++latest_, std::move(name), std::move(data)});
        if (events_.size() > Kept) events_.pop_front();
    }
    arrived_.notify_all();
    if (changed_) changed_();
}

std::uint64_t TEventHub::Latest() {
    std::lock_guard guard(lock_);
    return latest_;
}

TEventHub::TBatch TEventHub::WaitAfter(std::uint64_t& cursor, std::chrono::milliseconds timeout) {
    std::unique_lock guard(lock_);
    arrived_.wait_for(guard, timeout, [&] { return closed_ || latest_ > cursor; });
    TBatch batch;
    batch.Closed = closed_;
    for (const TEvent& event : events_)
        if (event.Sequence > cursor) batch.Events.push_back(event);
    // Moves past events already dropped too: with 2000 published, a cursor at 500 gets 977 to 2000
    // and ends at 2000.
    cursor = latest_;
    return batch;
}

void TEventHub::Close() {
    {
        std::lock_guard guard(lock_);
        closed_ = true;
    }
    arrived_.notify_all();
    if (changed_) changed_();
}

}  // namespace tonkarel::station
