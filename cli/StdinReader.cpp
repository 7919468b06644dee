#include "cli/StdinReader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace tonkarel::cli {
namespace {

constexpr std::size_t ReadSize = 64 * 1024;

std::string SystemText(int error) { return std::generic_category().message(error); }

}  // namespace

TStdinReader::TStdinReader(platform::HWND window, platform::UINT message) : window_(window), message_(message) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot set up reading standard input");
    wakeRead_ = ends[0];
    wakeWrite_ = ends[1];
    thread_ = std::thread([this] { Run(); });
}

TStdinReader::~TStdinReader() {
    {
        std::lock_guard lock(lock_);
        stop_ = true;
    }
    room_.notify_all();
    const char wake = 0;
    while (::write(wakeWrite_, &wake, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

TStdinReader::TBatch TStdinReader::Take(std::size_t most) {
    TBatch batch;
    {
        std::lock_guard lock(lock_);
        while (!inbox_.empty() && batch.Lines.size() < most) {
            batch.Lines.push_back(std::move(inbox_.front()));
            inbox_.pop_front();
        }
        batch.Ended = ended_ && inbox_.empty();
        if (batch.Ended) batch.Error = std::exchange(error_, std::nullopt);
    }
    if (!batch.Lines.empty()) room_.notify_all();
    return batch;
}

bool TStdinReader::WaitForRoom() {
    std::unique_lock lock(lock_);
    room_.wait(lock, [this] { return stop_ || inbox_.size() < InboxCapacity; });
    return !stop_;
}

void TStdinReader::Deliver(std::vector<TInputLine> lines, bool ended, std::optional<std::string> error) {
    {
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
        if (auto last = splitter.Finish()) lines.push_back(std::move(*last));
        Deliver(std::move(lines), true, std::move(error));
    };
    while (WaitForRoom()) {
        pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return end("cannot wait for standard input: " + SystemText(errno));
        }
        if (waits[1].revents != 0) return;
        if ((waits[0].revents & POLLNVAL) != 0) return end(std::nullopt);  // no standard input at all: nothing to read
        const ssize_t got = ::read(STDIN_FILENO, bytes.data(), bytes.size());
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return end("cannot read standard input: " + SystemText(errno));
        }
        if (got == 0) return end(std::nullopt);
        splitter.Feed(std::span<const char>(bytes.data(), static_cast<std::size_t>(got)), lines);
        if (!lines.empty()) Deliver(std::exchange(lines, {}), false, std::nullopt);
    }
}

}  // namespace tonkarel::cli
