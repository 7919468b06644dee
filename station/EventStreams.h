#pragma once
// The event streams of the HTTP side (GET /api/events) as libmicrohttpd responses that take no
// thread while they wait: a stream with nothing to send is suspended and resumed when the hub has
// news, when it is due a keep-alive line, or when its client hangs up (watched on the socket, so
// that a closed stream is freed at once rather than at its next write).

#include <microhttpd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tonkarel::station {

class TEventHub;

class TEventStreams {
public:
    static constexpr std::size_t MaxStreams = 2000;
    static constexpr auto KeepAliveInterval = std::chrono::seconds(15);

    explicit TEventStreams(TEventHub& hub);
    ~TEventStreams();
    TEventStreams(const TEventStreams&) = delete;
    TEventStreams& operator=(const TEventStreams&) = delete;

    // The response for a new stream on `connection` (the caller queues and releases it), or
    // nullptr when too many are open.
    MHD_Response* Open(MHD_Connection* connection);
    // Ends every stream; they are resumed so that the daemon can stop.
    void CloseAll();
    std::size_t Open() const { return count_.load(); }

private:
    struct TStream;
    static ssize_t Read(void* stream, std::uint64_t position, char* buffer, std::size_t room);
    static void Free(void* stream);
    void WakeAll(bool keepAlivesOnly);
    void Watch();
    void Resume(TStream& stream);

    TEventHub& hub_;
    int epoll_ = -1;
    std::mutex lock_;
    std::map<std::uint64_t, std::shared_ptr<TStream>> streams_;
    std::uint64_t nextId_ = 1;
    std::atomic<std::size_t> count_{0};
    std::atomic<bool> closing_{false};
    std::thread watcher_;
};

}  // namespace tonkarel::station
