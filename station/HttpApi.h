#pragma once
// The station's HTTP side: the JSON API under /api/, its event stream and the web page. Requests
// are served on httplib's own threads; every one that needs the queue or the database is handed to
// the logic thread through the inbox and waited for.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace httplib {
class Server;
}

namespace tonkarel::station {

class TEventHub;
class TLogicInbox;
class TStation;
struct TApiAnswer;
struct TNetworkPage;

inline constexpr std::size_t MaxBodyBytes = 64 * 1024;

struct THttpSettings {
    std::string Host = "127.0.0.1";
    int Port = 8073;  // 0 picks a free one
    std::string Token;
};

// Publishes a call for other stations (a body with "stations" or "network").
using TNetworkPager = std::function<TApiAnswer(const TNetworkPage&)>;

class THttpApi {
public:
    // `station` is only ever used by jobs that run on the logic thread.
    THttpApi(TLogicInbox& inbox, TStation& station, TEventHub& events, THttpSettings settings);
    ~THttpApi();
    THttpApi(const THttpApi&) = delete;
    THttpApi& operator=(const THttpApi&) = delete;

    // Binds the address and serves on a thread of its own; throws std::runtime_error when the
    // address cannot be bound.
    void Start();
    // Before Start, on a station with a broker: how calls for other stations go out.
    void PageNetworkWith(TNetworkPager pager) { pager_ = std::move(pager); }
    int Port() const { return port_; }
    // Stops serving and waits for the server's threads. Close the inbox and the hub first so that
    // no request waits on the logic thread meanwhile.
    void Stop();

private:
    void Route();

    TLogicInbox& inbox_;
    TStation& station_;
    TEventHub& events_;
    THttpSettings settings_;
    TNetworkPager pager_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace tonkarel::station
