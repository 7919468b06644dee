#pragma once
// The station's events for whoever streams them (the event stream of the HTTP API). The logic
// thread publishes; each reader keeps its own cursor and waits for what comes after it. Only the
// latest events are kept: a reader that falls that far behind skips ahead.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tonkarel::station {

struct TEvent {
    std::uint64_t Sequence = 0;
    std::string Name;
    std::string Data;  // JSON
};

class TEventHub {
public:
    static constexpr std::size_t Kept = 1024;

    void Publish(std::string name, std::string data);

    // The sequence number a new reader starts after.
    std::uint64_t Latest();

    struct TBatch {
        std::vector<TEvent> Events;
        bool Closed = false;
    };
    // The events after the cursor, waiting up to the timeout for one; moves the cursor on.
    TBatch WaitAfter(std::uint64_t& cursor, std::chrono::milliseconds timeout);
    // The same without waiting.
    TBatch TakeAfter(std::uint64_t& cursor) { return WaitAfter(cursor, std::chrono::milliseconds(0)); }
    // Called after every publish and at Close, outside the hub's lock (readers that do not wait
    // on it learn so of new events). Set before anything is published.
    void OnChange(std::function<void()> changed) { changed_ = std::move(changed); }

    // Wakes every reader for good.
    void Close();

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<TEvent> events_;
    std::uint64_t latest_ = 0;
    bool closed_ = false;
    std::function<void()> changed_;
};

}  // namespace tonkarel::station
