#pragma once
// What each request of the station's HTTP side gets, whatever server reads it off the wire: the
// token and origin checks, the API's routes, the web page's files. A route answers at once or
// later (from the logic thread or the record keeper's), through its responder, exactly once.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "station/ApiReply.h"

namespace tonkarel::station {

class TLogicInbox;
class TStation;
struct TNetworkPage;

inline constexpr std::size_t MaxBodyBytes = 64 * 1024;

struct THttpRequest {
    std::string Method;
    std::string Path;  // decoded, without the query
    std::map<std::string, std::string> Query;
    std::map<std::string, std::string> Headers;  // names in lower case
    std::string Body;
    bool BodyTooLarge = false;  // more than MaxBodyBytes came; Body holds none of it

    std::optional<std::string> Header(const std::string& lowerName) const;
};

struct THttpAnswer {
    int Status = 200;
    std::string ContentType;
    std::string Body;
    std::vector<std::pair<std::string, std::string>> Headers;
};

using THttpResponder = std::function<void(THttpAnswer)>;
// Publishes a call for other stations (a body with "stations" or "network"); may wait for the
// broker, so it is never run on a thread that serves connections.
using TNetworkPager = std::function<TApiAnswer(const TNetworkPage&)>;

class THttpRoutes {
public:
    THttpRoutes(TLogicInbox& inbox, TStation& station, std::string token);
    ~THttpRoutes();

    void PageNetworkWith(TNetworkPager pager) { pager_ = std::move(pager); }

    // Whether the request may go on: nothing, or the refusal (a foreign origin, no token).
    std::optional<THttpAnswer> Check(const THttpRequest& request) const;
    // Whether the request is for the event stream (checked already).
    static bool IsEventStream(const THttpRequest& request);
    // Answers a checked request.
    void Answer(const THttpRequest& request, THttpResponder respond);

    // Waits for the network pages still waiting on the broker, and refuses new ones: after it, the
    // pager is never called again.
    void FinishPages();

    static THttpAnswer FromApi(const TApiAnswer& answer);
    static THttpAnswer Refusal(int status, const std::string& text);

private:
    using TJob = std::function<void(TStation&, TApiReply)>;
    void OnLogic(const THttpResponder& respond, TJob job);
    void Calls(const THttpRequest& request, const THttpResponder& respond);

    TLogicInbox& inbox_;
    TStation& station_;
    std::string token_;
    TNetworkPager pager_;

    // A page's thread, and whether it has answered (so that it can be joined without waiting).
    struct TPageThread {
        std::thread Thread;
        std::shared_ptr<std::atomic<bool>> Done;
    };
    std::mutex pagesLock_;
    std::vector<TPageThread> pages_;
    bool pagesFinished_ = false;
};

}  // namespace tonkarel::station
