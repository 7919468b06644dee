/*
 * Serves HTTP through a small pool of libmicrohttpd threads, suspending requests whose answer is
 * not ready. Handle runs several times per request: Begin registers an exchange and makes the
 * checks that need no body, later calls collect the body, and Finish hands the request to the
 * routes once. If no answer has come by then, the connection is suspended; the answer callback
 * stores the answer and resumes it, which brings MHD back into Finish to send it. Completed drops
 * the exchange. Stop has to answer what is still suspended before the daemon can end.
 */
#include "station/HttpApi.h"

#include <netdb.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "station/EventHub.h"
#include "station/EventStreams.h"

namespace tonkarel::station {

// One request on its connection: read, answered (perhaps later, from another thread), sent.
struct THttpApi::TExchange {
    MHD_Connection* Connection = nullptr;
    THttpRequest Request;
    std::mutex Lock;
    std::optional<THttpAnswer> Answer;
    // Set once the routes have the request: Finish runs again after a resume and must not hand it
    // over twice.
    bool Dispatched = false;
    bool Suspended = false;
    bool Closed = false;  // the connection is gone: nothing may touch it
};

namespace {

constexpr unsigned ServingThreads = 4;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

MHD_Result Queue(MHD_Connection* connection, const THttpAnswer& answer) {
    // MHD copies the body, so the answer need not outlive this call.
    MHD_Response* response = MHD_create_response_from_buffer(answer.Body.size(), const_cast<char*>(answer.Body.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    if (!answer.ContentType.empty()) MHD_add_response_header(response, "Content-Type", answer.ContentType.c_str());
    for (const auto& [name, value] : answer.Headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.Status), response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result CollectHeader(void* into, MHD_ValueKind, const char* key, const char* value) {
    auto& headers = *static_cast<std::vector<std::pair<std::string, std::string>>*>(into);
    headers.emplace_back(Lower(key ? key : ""), value ? value : "");
    return MHD_YES;
}

MHD_Result CollectArgument(void* into, MHD_ValueKind, const char* key, const char* value) {
    auto& query = *static_cast<std::map<std::string, std::string>*>(into);
    // emplace keeps the first value of a repeated argument, so ?a=1&a=2 gives 1; an argument
    // without a value is stored as an empty string.
    if (key) query.emplace(key, value ? value : "");
    return MHD_YES;
}

// A listening socket on host:port, with SO_REUSEADDR only; its port.
int Listen(const std::string& host, int port, int& boundPort) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string where =
        (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
    if (const int error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); error != 0)
        throw std::runtime_error("cannot listen on " + where + ": " + ::gai_strerror(error));
    std::string problem = "no address";
    int listening = -1;
    for (addrinfo* address = found; address && listening < 0; address = address->ai_next) {
        const int fd = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (fd < 0) continue;
        int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        // An IPv6 socket takes IPv6 only, so that it does not also claim the port for IPv4.
        if (address->ai_family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
        if (::bind(fd, address->ai_addr, address->ai_addrlen) == 0 && ::listen(fd, THttpApi::ListenBacklog) == 0) {
            listening = fd;
            break;
        }
        // The reason is taken from errno before close can overwrite it; the last failed bind or
        // listen is the one reported.
        problem = errno == EADDRINUSE ? "the address is in use (another station, or another program, has it)"
                                      : std::strerror(errno);
        ::close(fd);
    }
    ::freeaddrinfo(found);
    if (listening < 0) throw std::runtime_error("cannot listen on " + where + ": " + problem);
    // Asks for the port really bound: with port 0 the kernel picks one.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listening, reinterpret_cast<sockaddr*>(&bound), &length);
    boundPort = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                            : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return listening;
}

// Event streams and slow clients each hold a descriptor; the soft limit is raised to the hard one.
unsigned RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1000;
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    // Above a limit of 200, 100 descriptors are kept back for everything else, and the result
    // stays between 100 and 10000: a limit of 1024 gives 924, 150 gives 100 and 65536 gives 10000.
    return static_cast<unsigned>(std::min<rlim_t>(limit.rlim_cur > 200 ? limit.rlim_cur - 100 : 100, 10000));
}

}  // namespace

// routes_ reads settings.Token from the parameter that settings_ then takes by move. Members are
// initialised in the order of their declaration, so routes_ has to be declared ahead of settings_.
THttpApi::THttpApi(TLogicInbox& inbox, TStation& station, TEventHub& events, THttpSettings settings)
    : routes_(inbox, station, settings.Token),
      events_(events),
      settings_(std::move(settings)),
      streams_(std::make_unique<TEventStreams>(events)) {}

THttpApi::~THttpApi() { Stop(); }

void THttpApi::Start() {
    listenSocket_ = Listen(settings_.Host, settings_.Port, port_);
    const unsigned connections = RaiseDescriptorLimit();
    daemon_ =
        MHD_start_daemon(MHD_USE_POLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, 0, nullptr, nullptr,
                         &THttpApi::Handle, this, MHD_OPTION_LISTEN_SOCKET, listenSocket_, MHD_OPTION_THREAD_POOL_SIZE,
                         ServingThreads, MHD_OPTION_CONNECTION_LIMIT, connections, MHD_OPTION_CONNECTION_TIMEOUT,
                         QuietSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(HeaderBytes),
                         MHD_OPTION_NOTIFY_COMPLETED, &THttpApi::Completed, this, MHD_OPTION_END);
    if (!daemon_) {
        ::close(listenSocket_);
        listenSocket_ = -1;
        throw std::runtime_error("cannot serve HTTP on " + settings_.Host + ":" + std::to_string(port_));
    }
}

void THttpApi::Stop() {
    // Without a daemon there is nothing to stop, so a second call, or the destructor after Stop,
    // returns here.
    if (!daemon_) return;
    // Pages waiting on the broker answer first, while their connections are still served.
    routes_.FinishPages();
    // No new connections are accepted from here on, while open ones are still served; the
    // listening socket is now ours to close, which is done at the end.
    MHD_quiesce_daemon(daemon_);
    streams_->CloseAll();
    std::vector<std::shared_ptr<TExchange>> waiting;
    {
        std::lock_guard guard(lock_);
        // Set under the same lock as the copy: an exchange registered later sees it in Finish, and
        // one that read it as false holds its own lock until it is suspended, so the loop below
        // finds it.
        stopping_ = true;
        for (const auto& [key, exchange] : exchanges_) waiting.push_back(exchange);
    }
    // A suspended request would keep the daemon from stopping: each is answered now.
    for (const auto& exchange : waiting) {
        std::lock_guard guard(exchange->Lock);
        if (!exchange->Suspended || exchange->Closed) continue;
        exchange->Answer = THttpRoutes::Refusal(503, "the station is stopping; nothing was changed; try again");
        exchange->Suspended = false;
        MHD_resume_connection(exchange->Connection);
    }
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
    if (listenSocket_ >= 0) ::close(listenSocket_);
    listenSocket_ = -1;
}

MHD_Result THttpApi::Handle(void* self, MHD_Connection* connection, const char* url, const char* method, const char*,
                            const char* upload, std::size_t* uploadSize, void** context) {
    THttpApi& api = *static_cast<THttpApi*>(self);
    if (*context == nullptr) return api.Begin(connection, url, method, context);
    TExchange& exchange = *static_cast<TExchange*>(*context);
    if (*uploadSize > 0) {
        std::string& body = exchange.Request.Body;
        if (!exchange.Request.BodyTooLarge && body.size() + *uploadSize <= MaxBodyBytes) {
            body.append(upload, *uploadSize);
        } else {
            // From here on the body is dropped and only the flag is kept; the upload is still read
            // to its end.
            exchange.Request.BodyTooLarge = true;
            body.clear();
        }
        *uploadSize = 0;
        return MHD_YES;
    }
    // A call with no upload data marks the end of the body, and also follows the resume of a
    // suspended request.
    return api.Finish(exchange);
}

MHD_Result THttpApi::Begin(MHD_Connection* connection, const char* url, const char* method, void** context) {
    auto exchange = std::make_shared<TExchange>();
    exchange->Connection = connection;
    THttpRequest& request = exchange->Request;
    request.Method = method ? method : "";
    request.Path = url ? url : "";
    std::vector<std::pair<std::string, std::string>> headers;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, &CollectHeader, &headers);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, &CollectArgument, &request.Query);
    for (auto& [name, value] : headers) request.Headers.emplace(std::move(name), std::move(value));
    {
        std::lock_guard guard(lock_);
        // The map holds the owning reference, while MHD's context holds only the raw pointer; it
        // stays valid until Completed erases the entry, also for requests refused below.
        exchanges_[exchange.get()] = exchange;
    }
    *context = exchange.get();
    // Repeated names count one by one here; moving the strings out above left the vector's size
    // unchanged.
    if (headers.size() > MaxHeaders)
        return Queue(connection,
                     THttpRoutes::Refusal(431, "a request carries at most " + std::to_string(MaxHeaders) + " headers"));
    // Refused before any body is read.
    if (auto refused = routes_.Check(request)) return Queue(connection, *refused);
    if (THttpRoutes::IsEventStream(request)) {
        MHD_Response* stream = streams_->Open(connection);
        if (!stream) return Queue(connection, THttpRoutes::Refusal(503, "too many event streams are open"));
        const MHD_Result queued = MHD_queue_response(connection, 200, stream);
        MHD_destroy_response(stream);
        return queued;
    }
    return MHD_YES;
}

MHD_Result THttpApi::Finish(TExchange& exchange) {
    std::unique_lock guard(exchange.Lock);
    if (!exchange.Answer && !exchange.Dispatched) {
        exchange.Dispatched = true;
        // The callback takes this lock too and may run inside Answer on this same thread, so it
        // must not be held here.
        guard.unlock();
        std::shared_ptr<TExchange> kept;
        {
            std::lock_guard registry(lock_);
            // The callback shares ownership through this reference, so an answer that comes after
            // Completed still finds a live exchange, marked Closed.
            kept = exchanges_.at(&exchange);
        }
        routes_.Answer(exchange.Request, [kept](THttpAnswer answer) {
            std::lock_guard given(kept->Lock);
            // The first answer wins: Stop may have given one already, and a closed connection must
            // not be resumed.
            if (kept->Closed || kept->Answer) return;
            kept->Answer = std::move(answer);
            if (kept->Suspended) {
                kept->Suspended = false;
                MHD_resume_connection(kept->Connection);
            }
        });
        guard.lock();
    }
    if (exchange.Answer) return Queue(exchange.Connection, *exchange.Answer);
    {
        std::lock_guard registry(lock_);
        if (stopping_)
            return Queue(exchange.Connection, THttpRoutes::Refusal(503, "the station is stopping; try again"));
    }
    // Off the serving thread until the answer comes.
    exchange.Suspended = true;
    // The exchange's lock has been held since the look at Answer, so the callback cannot slip in
    // between and miss the suspension.
    MHD_suspend_connection(exchange.Connection);
    return MHD_YES;
}

void THttpApi::Completed(void* self, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    if (*context == nullptr) return;
    THttpApi& api = *static_cast<THttpApi*>(self);
    auto* exchange = static_cast<TExchange*>(*context);
    {
        std::lock_guard guard(exchange->Lock);
        exchange->Closed = true;
    }
    // The exchange's own lock is released by now, because erasing may destroy the exchange along
    // with its mutex.
    std::lock_guard guard(api.lock_);
    api.exchanges_.erase(exchange);
    *context = nullptr;
}

}  // namespace tonkarel::station
