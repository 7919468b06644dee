#pragma once
// Reads standard input on a thread of its own, so that the main thread never blocks on it, and
// hands the lines over through a small inbox. Each time lines arrive or the input ends it posts a
// message to the given window; the main thread then takes what is there.
//
// The inbox holds at most InboxCapacity lines: while it is full the reader stops reading, so an
// endless producer is held back by its pipe instead of filling the memory.
//
// A terminal is read only while this process is in its foreground: in the background the reader
// waits, so the terminal never stops the process (SIGTTIN) for a read, and the lines typed there
// are left to the shell's foreground job.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

    // The lines that have not been taken: those in the inbox and those still to come, read and
    // counted now until the input ends, or until it has been quiet for a moment or `most` has
    // passed (then AllCounted is false: more may follow). Reading ends with it. Nothing is counted
    // on a terminal: what is still to be typed is no one's loss.
    struct TUntaken {
        std::uint64_t Lines = 0;
        bool AllCounted = true;
    };
    TUntaken CountUntaken(std::chrono::milliseconds most);

private:
    void Run();
    // False when told to stop or to count; Run then returns or counts.
    bool WaitForRoom();
    // Counts what standard input still holds, for CountUntaken.
    void CountRest(TLineSplitter& splitter);
    void Wake();
    void Deliver(std::vector<TInputLine> lines, bool ended, std::optional<std::string> error);

    platform::HWND window_;
    platform::UINT message_;
    std::mutex lock_;
    std::condition_variable room_;
    std::deque<TInputLine> inbox_;
    bool ended_ = false;
    std::optional<std::string> error_;
    bool stop_ = false;
    std::optional<std::chrono::steady_clock::time_point> countUntil_;  // set: count instead of reading
    std::optional<TUntaken> counted_;
    std::condition_variable countDone_;
    bool reading_ = true;  // the reader thread still runs Run
    int wakeRead_ = -1;    // a byte here ends the reader's wait for input
    int wakeWrite_ = -1;
    std::thread thread_;
};

}  // namespace tonkarel::cli
