#pragma once
// The station's events for whoever streams them (the event stream of the HTTP API). The logic
// thread publishes; each reader keeps its own cursor and waits for what comes after it. Only the
// latest events are kept: a reader that falls that far behind skips ahead.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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

    // Wakes every reader for good.
    void Close();

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<TEvent> events_;
    std::uint64_t latest_ = 0;
    bool closed_ = false;
};

}  // namespace tonkarel::station
