#pragma once
// The station's HTTP side: the JSON API under /api/, its event stream and the web page, served by
// libmicrohttpd on a few threads that each wait on many connections (poll: its epoll mode of
// 0.9.75 held resumed requests back while slow clients were connected). No request holds a
// thread while it waits: one for the queue is suspended until the logic thread or the record
// keeper answers, an event stream until there is news. Slow and idle connections are closed after
// a few quiet seconds, a request's headers are limited in number and size, and the listen queue
// holds 128.

#include <microhttpd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "station/HttpRoutes.h"

namespace tonkarel::station {

class TEventHub;
class TEventStreams;
class TLogicInbox;
class TStation;

struct THttpSettings {
    std::string Host = "127.0.0.1";
    int Port = 8073;  // 0 picks a free one
    std::string Token;
};

class THttpApi {
public:
    static constexpr std::size_t MaxHeaders = 100;
    static constexpr std::size_t HeaderBytes = 32 * 1024;  // for the request line and all headers
    static constexpr unsigned QuietSeconds = 5;            // a connection silent this long is closed
    static constexpr int ListenBacklog = 128;

    // `station` is only ever used by jobs that run on the logic thread.
    THttpApi(TLogicInbox& inbox, TStation& station, TEventHub& events, THttpSettings settings);
    ~THttpApi();
    THttpApi(const THttpApi&) = delete;
    THttpApi& operator=(const THttpApi&) = delete;

    // Before Start, on a station with a broker: how calls for other stations go out.
    void PageNetworkWith(TNetworkPager pager) { routes_.PageNetworkWith(std::move(pager)); }

    // Binds the address (without SO_REUSEPORT, so that a second station cannot share it) and
    // serves; throws std::runtime_error naming the address when it cannot be bound.
    void Start();
    int Port() const { return port_; }
    // Answers every request still waiting with "try again", ends the event streams and stops.
    void Stop();

    struct TExchange;

private:
    static MHD_Result Handle(void* self, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char* upload, std::size_t* uploadSize, void** context);
    static void Completed(void* self, MHD_Connection* connection, void** context, MHD_RequestTerminationCode reason);
    MHD_Result Begin(MHD_Connection* connection, const char* url, const char* method, void** context);
    MHD_Result Finish(TExchange& exchange);

    THttpRoutes routes_;
    TEventHub& events_;
    THttpSettings settings_;
    std::unique_ptr<TEventStreams> streams_;
    MHD_Daemon* daemon_ = nullptr;
    int listenSocket_ = -1;
    int port_ = 0;
    std::mutex lock_;
    std::map<TExchange*, std::shared_ptr<TExchange>> exchanges_;  // requests being served
    bool stopping_ = false;
};

}  // namespace tonkarel::station
