/*
 * Moves lines from standard input to the main thread without blocking it there. A reader thread
 * polls, reads and splits the bytes, puts finished lines in an inbox and posts a window message;
 * the main thread answers with Take. Both sides share the inbox and flags under one lock, and the
 * thread sleeps either on a condition variable (inbox full) or in poll (no input), so whoever
 * wants its attention must reach both. A request to count turns reading into counting for good,
 * after which the thread ends.
 */
#include "cli/StdinReader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace tonkarel::cli {
namespace {

constexpr std::size_t ReadSize = 64 * 1024;
// How often a background process looks whether it has been brought to the foreground.
constexpr int ForegroundCheckMs = 200;
// Input that stays quiet this long while being counted has no more to give for now.
constexpr int QuietMs = 100;

std::string SystemText(int error) { return std::generic_category().message(error); }

// Standard input is the terminal of a session in which this process is not in the foreground.
bool TerminalInBackground() {
    // A file or pipe has no foreground, so it is read at once. If tcgetpgrp fails with -1 the
    // answer is also false, and the read goes ahead.
    if (::isatty(STDIN_FILENO) == 0) return false;
    const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    return foreground > 0 && foreground != ::getpgrp();
}

}  // namespace

TStdinReader::TStdinReader(platform::HWND window, platform::UINT message) : window_(window), message_(message) {
    int ends[2];
    // Non-blocking at both ends: draining stops when the pipe is empty, and Wake cannot hang on a
    // full one.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot set up reading standard input");
    wakeRead_ = ends[0];
    wakeWrite_ = ends[1];
    // Started last, because Run uses the pipe and the other fields straight away.
    thread_ = std::thread([this] { Run(); });
}

TStdinReader::~TStdinReader() {
    {
        // Set under the lock, so the reader cannot check the flag, miss the change and then sleep
        // through the notification. The pipe is closed only after the join, while nobody polls it.
        std::lock_guard lock(lock_);
        stop_ = true;
    }
    room_.notify_all();
    Wake();
    thread_.join();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void TStdinReader::Wake() {
    const char wake = 0;
    // Only an interrupted write is repeated. A full pipe needs no further byte, as those in it
    // already end the poll.
    while (::write(wakeWrite_, &wake, 1) < 0 && errno == EINTR) {
    }
}

TStdinReader::TBatch TStdinReader::Take(std::size_t most) {
    TBatch batch;
    {
        std::lock_guard lock(lock_);
        while (!inbox_.empty() && batch.Lines.size() < most) {
            batch.Lines.push_back(std::move(inbox_.front()));
            inbox_.pop_front();
        }
        // With five lines left, the input ended and `most` at 3, the first call gives three lines
        // and Ended false, the second gives two and Ended true. The error goes out once, with the
        // first batch that reports the end.
        batch.Ended = ended_ && inbox_.empty();
        if (batch.Ended) batch.Error = std::exchange(error_, std::nullopt);
    }
    if (!batch.Lines.empty()) room_.notify_all();
    return batch;
}

TStdinReader::TUntaken TStdinReader::CountUntaken(std::chrono::milliseconds most) {
    std::unique_lock lock(lock_);
    const auto until = std::chrono::steady_clock::now() + most;
    // Later calls reuse the first count and only add what the inbox holds by then.
    if (!counted_ && reading_ && !ended_) {
        countUntil_ = until;
        room_.notify_all();
        Wake();
        // The counter keeps to the time itself; a little more is left for it to say so.
        countDone_.wait_until(lock, until + std::chrono::milliseconds(QuietMs) * 2,
                              [this] { return counted_.has_value() || !reading_; });
    }
    // Without a count the result is complete only if the input had already ended. The inbox lines
    // are added but stay there, so 40 counted and 1000 waiting make 1040.
    TUntaken untaken = counted_.value_or(TUntaken{0, ended_});
    untaken.Lines += inbox_.size();
    return untaken;
}

bool TStdinReader::WaitForRoom() {
    std::unique_lock lock(lock_);
    room_.wait(lock, [this] { return stop_ || countUntil_ || inbox_.size() < InboxCapacity; });
    return !stop_ && !countUntil_;
}

void TStdinReader::Deliver(std::vector<TInputLine> lines, bool ended, std::optional<std::string> error) {
    {
        // The lines go in before the message is posted, so a Take prompted by it finds them.
        std::lock_guard lock(lock_);
        for (TInputLine& line : lines) inbox_.push_back(std::move(line));
        ended_ = ended;
        error_ = std::move(error);
    }
    platform::PostMessage(window_, message_);
}

void TStdinReader::Run() {
    TLineSplitter splitter;
    std::vector<char> bytes(ReadSize);
    std::vector<TInputLine> lines;
    const auto end = [&](std::optional<std::string> error) {
        // What the splitter still holds at the end goes out as the last line.
        if (auto last = splitter.Finish()) lines.push_back(std::move(*last));
        Deliver(std::move(lines), true, std::move(error));
    };
    const auto finish = [this] {
        std::lock_guard lock(lock_);
        reading_ = false;
        countDone_.notify_all();
    };
    for (;;) {
        if (!WaitForRoom()) break;
        // In the background a read of the terminal would stop the process: wait to be in front.
        const bool background = TerminalInBackground();
        pollfd waits[2] = {{STDIN_FILENO, static_cast<short>(background ? 0 : POLLIN), 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(waits, 2, background ? ForegroundCheckMs : -1) < 0) {
            if (errno == EINTR) continue;
            end("cannot wait for standard input: " + SystemText(errno));
            return finish();
        }
        if (waits[1].revents != 0) {
            char drained[64];
            // Emptied completely, or the next poll would return at once for the old byte. The loop
            // then goes back to WaitForRoom, which sees why it was woken.
            while (::read(wakeRead_, drained, sizeof drained) > 0) {
            }
            continue;
        }
        if (background) continue;
        if ((waits[0].revents & POLLNVAL) != 0) {  // no standard input at all: nothing to read
            end(std::nullopt);
            return finish();
        }
        if (waits[0].revents == 0) continue;
        const ssize_t got = ::read(STDIN_FILENO, bytes.data(), bytes.size());
        if (got < 0) {
            // EIO: sent to the background between the look and the read.
            if (errno == EINTR || errno == EAGAIN || (errno == EIO && TerminalInBackground())) continue;
            end("cannot read standard input: " + SystemText(errno));
            return finish();
        }
        if (got == 0) {
            end(std::nullopt);
            return finish();
        }
        splitter.Feed(std::span<const char>(bytes.data(), static_cast<std::size_t>(got)), lines);
        // A read that completes no line posts nothing; the splitter keeps the part until more
        // bytes come.
        if (!lines.empty()) Deliver(std::exchange(lines, {}), false, std::nullopt);
    }
    bool count = false;
    {
        std::lock_guard lock(lock_);
        // Stopping wins over counting, so a destructor does not wait for a count not yet begun.
        count = !stop_ && countUntil_.has_value();
    }
    // The same splitter goes on, so a line half read before the request is counted once, as a
    // whole.
    if (count) CountRest(splitter);
    finish();
}

void TStdinReader::CountRest(TLineSplitter& splitter) {
    TUntaken untaken{0, false};
    std::vector<TInputLine> lines;
    std::chrono::steady_clock::time_point until;
    {
        std::lock_guard lock(lock_);
        until = *countUntil_;
    }
    // For a terminal the loop is skipped and the result stays at zero lines, not all counted.
    if (::isatty(STDIN_FILENO) == 0) {
        std::vector<char> bytes(ReadSize);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd wait{STDIN_FILENO, POLLIN, 0};
            // Waits for the shorter of the time left and the quiet limit: 100 ms with 5000 left,
            // 30 ms with 30 left. A timeout leaves AllCounted false.
            const int ready = ::poll(&wait, 1, static_cast<int>(std::min<long long>(left.count(), QuietMs)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0 || (wait.revents & POLLNVAL) != 0) break;
            const ssize_t got = ::read(STDIN_FILENO, bytes.data(), bytes.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) {
                untaken.AllCounted = got == 0;
                break;
            }
            // The splitter keeps at most a line's length of each line: counting costs no memory.
            splitter.Feed(std::span<const char>(bytes.data(), static_cast<std::size_t>(got)), lines);
            untaken.Lines += lines.size();
            lines.clear();
        }
        // An unfinished last line counts only at the real end of input; after a timeout its rest
        // may still come.
        if (untaken.AllCounted && splitter.Finish()) ++untaken.Lines;
    }
    std::lock_guard lock(lock_);
    counted_ = untaken;
    countDone_.notify_all();
}

}  // namespace tonkarel::cli
