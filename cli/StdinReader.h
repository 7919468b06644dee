#pragma once
// Reads standard input on a thread of its own, so that the main thread never blocks on it, and
// hands the lines over through a small inbox. Each time lines arrive or the input ends it posts a
// message to the given window; the main thread then takes what is there.
//
// The inbox holds at most InboxCapacity lines: while it is full the reader stops reading, so an
// endless producer is held back by its pipe instead of filling the memory.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/InputLines.h"
#include "platform/WindowMessages.h"

namespace tonkarel::cli {

class TStdinReader {
public:
    static constexpr std::size_t InboxCapacity = 1000;

    TStdinReader(platform::HWND window, platform::UINT message);
    // Stops reading, even in the middle of a line still being typed, and waits for the thread.
    ~TStdinReader();
    TStdinReader(const TStdinReader&) = delete;
    TStdinReader& operator=(const TStdinReader&) = delete;

    struct TBatch {
        std::vector<TInputLine> Lines;
        bool Ended = false;                // nothing more will come
        std::optional<std::string> Error;  // why reading stopped early
    };
    // Up to `most` of the lines that have arrived, oldest first; Ended once the input has ended and
    // no line is left.
    TBatch Take(std::size_t most);

private:
    void Run();
    // False when told to stop.
    bool WaitForRoom();
    void Deliver(std::vector<TInputLine> lines, bool ended, std::optional<std::string> error);

    platform::HWND window_;
    platform::UINT message_;
    std::mutex lock_;
    std::condition_variable room_;
    std::deque<TInputLine> inbox_;
    bool ended_ = false;
    std::optional<std::string> error_;
    bool stop_ = false;
    int wakeRead_ = -1;  // a byte here ends the reader's wait for input
    int wakeWrite_ = -1;
    std::thread thread_;
};

}  // namespace tonkarel::cli
