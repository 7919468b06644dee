/*
 * Feeds hub events to libmicrohttpd as open-ended responses that are suspended while they have
 * nothing to send. Read pulls events from the hub and suspends the connection when none are left.
 * WakeAll, run by the hub's change callback, by CloseAll and about once a second by the watcher
 * thread, resumes it; the watcher also resumes streams whose client hung up. The map holds a
 * shared reference to each stream until Free removes it, and its lock is released before a
 * stream's own lock is taken.
 */
#include "station/EventStreams.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "station/EventHub.h"

namespace tonkarel::station {

// Lock guards the fields that change while the stream is open, since MHD's threads, the watcher
// and publishers all reach them.
struct TEventStreams::TStream {
    TEventStreams* Owner = nullptr;
    std::uint64_t Id = 0;
    MHD_Connection* Connection = nullptr;
    int Socket = -1;
    std::mutex Lock;
    std::uint64_t Cursor = 0;
    std::string Pending;  // written next
    bool Suspended = false;
    bool Watched = false;  // its socket is in the epoll set
    bool HungUp = false;   // the client went away
    std::chrono::steady_clock::time_point LastWrite = std::chrono::steady_clock::now();
};

TEventStreams::TEventStreams(TEventHub& hub) : hub_(hub), epoll_(::epoll_create1(EPOLL_CLOEXEC)) {
    hub_.OnChange([this] { WakeAll(false); });
    watcher_ = std::thread([this] { Watch(); });
}

TEventStreams::~TEventStreams() {
    hub_.OnChange({});
    CloseAll();
    closing_ = true;
    if (watcher_.joinable()) watcher_.join();
    if (epoll_ >= 0) ::close(epoll_);
}

MHD_Response* TEventStreams::Open(MHD_Connection* connection) {
    if (closing_ || count_.load() >= MaxStreams) return nullptr;
    auto stream = std::make_shared<TStream>();
    stream->Owner = this;
    stream->Connection = connection;
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD))
        stream->Socket = info->connect_fd;
    // A new stream starts at the hub's latest number, so it gets only events published from now
    // on.
    stream->Cursor = hub_.Latest();
    // The first bytes go out at once, so that the client knows the stream is open.
    stream->Pending = ": open\n\n";
    {
        std::lock_guard guard(lock_);
        stream->Id = nextId_++;
        streams_[stream->Id] = stream;
    }
    ++count_;
    MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &TEventStreams::Read,
                                                               stream.get(), &TEventStreams::Free);
    if (!response) {
        // Without a response MHD will not call Free, so it is called here to undo the registration
        // and the count.
        Free(stream.get());
        return nullptr;
    }
    MHD_add_response_header(response, "Content-Type", "text/event-stream");
    MHD_add_response_header(response, "Cache-Control", "no-cache");
    return response;
}

ssize_t TEventStreams::Read(void* self, std::uint64_t, char* buffer, std::size_t room) {
    TStream& stream = *static_cast<TStream*>(self);
    TEventStreams& owner = *stream.Owner;
    // Held from the look at the hub to the suspension below: an event published in between makes
    // WakeAll wait for this lock, then find Suspended set and resume the stream, so no wake-up is
    // lost.
    std::lock_guard guard(stream.Lock);
    if (stream.HungUp) return MHD_CONTENT_READER_END_WITH_ERROR;
    if (stream.Pending.empty()) {
        TEventHub::TBatch batch = owner.hub_.TakeAfter(stream.Cursor);
        if (batch.Closed || owner.closing_) return MHD_CONTENT_READER_END_OF_STREAM;
        for (const TEvent& event : batch.Events)
            stream.Pending +=
                "id: " + std::to_string(event.Sequence) + "\nevent: " + event.Name + "\ndata: " + event.Data + "\n\n";
        if (stream.Pending.empty() && std::chrono::steady_clock::now() - stream.LastWrite >= KeepAliveInterval)
            stream.Pending = ": still here\n\n";
    }
    if (stream.Pending.empty()) {
        // Nothing to send: off MHD's loop until there is, and the socket watched for a hang-up.
        stream.Suspended = true;
        MHD_suspend_connection(stream.Connection);
        if (stream.Socket >= 0 && !stream.Watched) {
            epoll_event watch{};
            watch.events = EPOLLRDHUP | EPOLLHUP | EPOLLERR;
            watch.data.u64 = stream.Id;
            stream.Watched = ::epoll_ctl(owner.epoll_, EPOLL_CTL_ADD, stream.Socket, &watch) == 0;
        }
        return 0;
    }
    // MHD may offer less room than is pending; the rest goes out on later calls before new events
    // are fetched. With 5000 bytes pending and room for 4096, 904 stay.
    const std::size_t n = std::min(room, stream.Pending.size());
    std::memcpy(buffer, stream.Pending.data(), n);
    stream.Pending.erase(0, n);
    stream.LastWrite = std::chrono::steady_clock::now();
    return static_cast<ssize_t>(n);
}

void TEventStreams::Free(void* self) {
    TStream& stream = *static_cast<TStream*>(self);
    TEventStreams& owner = *stream.Owner;
    std::shared_ptr<TStream> kept;  // released after the owner's lock
    {
        std::lock_guard guard(owner.lock_);
        const auto found = owner.streams_.find(stream.Id);
        if (found == owner.streams_.end()) return;
        // This reference keeps the stream, and the mutex locked below, alive after the map lets go
        // of it.
        kept = found->second;
        owner.streams_.erase(found);
    }
    {
        std::lock_guard guard(stream.Lock);
        if (stream.Watched) ::epoll_ctl(owner.epoll_, EPOLL_CTL_DEL, stream.Socket, nullptr);
        stream.Watched = false;
        stream.Socket = -1;
    }
    --owner.count_;
}

// Called with the stream's lock held.
void TEventStreams::Resume(TStream& stream) {
    if (!stream.Suspended) return;
    stream.Suspended = false;
    // Taken off the watch because epoll is level-triggered here: a hang-up would otherwise be
    // reported again on each wait.
    if (stream.Watched) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, stream.Socket, nullptr);
    stream.Watched = false;
    MHD_resume_connection(stream.Connection);
}

void TEventStreams::WakeAll(bool keepAlivesOnly) {
    std::vector<std::shared_ptr<TStream>> all;
    {
        std::lock_guard guard(lock_);
        all.reserve(streams_.size());
        for (const auto& [id, stream] : streams_) all.push_back(stream);
    }
    const auto now = std::chrono::steady_clock::now();
    for (const auto& stream : all) {
        std::lock_guard guard(stream->Lock);
        if (!keepAlivesOnly || now - stream->LastWrite >= KeepAliveInterval) Resume(*stream);
    }
}

void TEventStreams::CloseAll() {
    // Set before the wake-up, so that a resumed Read ends the stream once its pending bytes are
    // out rather than suspending again.
    closing_ = true;
    WakeAll(false);
}

void TEventStreams::Watch() {
    epoll_event events[64];
    auto lastKeepAlive = std::chrono::steady_clock::now();
    while (!closing_) {
        // The 500 ms timeout bounds how long closing_ goes unnoticed when no socket reports
        // anything.
        const int n = ::epoll_wait(epoll_, events, 64, 500);
        for (int i = 0; i < n; ++i) {
            std::shared_ptr<TStream> stream;
            {
                std::lock_guard guard(lock_);
                // epoll_event is packed: copy the id out rather than bind a reference to it.
                const std::uint64_t id = events[i].data.u64;
                // The id may belong to a stream freed since the wait returned; ids are not reused,
                // so the lookup then finds nothing.
                const auto found = streams_.find(id);
                if (found != streams_.end()) stream = found->second;
            }
            if (!stream) continue;
            std::lock_guard guard(stream->Lock);
            stream->HungUp = true;
            Resume(*stream);
        }
        if (std::chrono::steady_clock::now() - lastKeepAlive >= std::chrono::seconds(1)) {
            lastKeepAlive = std::chrono::steady_clock::now();
            WakeAll(true);
        }
    }
}

}  // namespace tonkarel::station
