#include "station/HttpApi.h"

// Connections wait in the kernel's queue while all threads are busy, rather than being refused.
#define CPPHTTPLIB_LISTEN_BACKLOG 128
#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "station/AccessToken.h"
#include "station/ApiJson.h"
#include "station/ApiRequests.h"
#include "station/EventHub.h"
#include "station/LogicInbox.h"
#include "station/MqttLinkNetworkPage.h"
#include "station/Station.h"
#include "station/WebAssets.h"

namespace tonkarel::station {
namespace {

using nlohmann::json;
using THandler = std::function<void(const httplib::Request&, httplib::Response&)>;

constexpr auto AnswerTimeout = std::chrono::seconds(5);
constexpr auto KeepAliveInterval = std::chrono::seconds(15);
constexpr int MaxEventStreams = 32;
constexpr std::int64_t DefaultListLimit = 100;
constexpr std::int64_t MaxListLimit = 1000;

// A job whose answer is there at once.
std::function<void(TStation&, TApiReply)> Immediate(std::function<TApiAnswer(TStation&)> job) {
    return [job = std::move(job)](TStation& station, TApiReply reply) { reply(job(station)); };
}

std::string JsonText(const json& body) { return body.dump(-1, ' ', false, json::error_handler_t::replace); }

void Answer(httplib::Response& response, const TApiAnswer& answer) {
    response.status = answer.Status;
    if (!answer.Body.is_null()) response.set_content(JsonText(answer.Body), "application/json");
}

void Refuse(httplib::Response& response, int status, std::string_view text) {
    Answer(response, {status, ErrorJson(text)});
}

// The number in a query parameter, within [low, high], or why not.
std::optional<std::string> QueryNumber(const httplib::Request& request, const char* name, std::int64_t low,
                                       std::int64_t high, std::optional<std::int64_t>& value) {
    if (!request.has_param(name)) return std::nullopt;
    const std::string text = request.get_param_value(name);
    std::int64_t number = 0;
    bool ok = !text.empty() && text.size() <= 18;
    for (char c : text) ok = ok && c >= '0' && c <= '9';
    if (ok) number = std::stoll(text);
    if (!ok || number < low || number > high)
        return "\"" + std::string(name) + "\" must be a whole number from " + std::to_string(low) + " to " +
               std::to_string(high);
    value = number;
    return std::nullopt;
}

// The entry id of the path; nothing when it is too long to be one (no entry has it).
std::optional<std::int64_t> PathId(const httplib::Request& request) {
    const std::string text = request.matches[1];
    if (text.size() > 18) return std::nullopt;
    return std::stoll(text);
}

}  // namespace

THttpApi::THttpApi(TLogicInbox& inbox, TStation& station, TEventHub& events, THttpSettings settings)
    : inbox_(inbox),
      station_(station),
      events_(events),
      settings_(std::move(settings)),
      server_(std::make_unique<httplib::Server>()) {}

THttpApi::~THttpApi() { Stop(); }

void THttpApi::Start() {
    Route();
    if (settings_.Port == 0)
        port_ = server_->bind_to_any_port(settings_.Host);
    else
        port_ = server_->bind_to_port(settings_.Host, settings_.Port) ? settings_.Port : -1;
    if (port_ <= 0)
        throw std::runtime_error("cannot listen on " + settings_.Host + ":" + std::to_string(settings_.Port));
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

void THttpApi::Stop() {
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

void THttpApi::Route() {
    httplib::Server& server = *server_;
    server.set_payload_max_length(MaxBodyBytes);
    server.set_keep_alive_max_count(1000);
    // Answers go out at once, not held back to be merged with more (a small request waited 40 ms).
    server.set_tcp_nodelay(true);
    // SO_REUSEADDR only: with SO_REUSEPORT a second station could share the port unnoticed.
    server.set_socket_options([](int socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.new_task_queue = [] { return new httplib::ThreadPool(MaxEventStreams + 8); };

    // Every request under /api/ carries the token, and none comes from a page of another origin.
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (request.has_header("Origin")) {
            const std::string origin = request.get_header_value("Origin");
            if (origin != "http://" + request.get_header_value("Host")) {
                Refuse(response, 403, "requests from another origin are refused");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        if (request.path.rfind("/api/", 0) != 0) return httplib::Server::HandlerResponse::Unhandled;
        const std::string authorization = request.get_header_value("Authorization");
        const auto token = BearerToken(authorization);
        if (!token || !TokensEqual(settings_.Token, *token)) {
            response.set_header("WWW-Authenticate", "Bearer");
            Refuse(response, 401, "this needs the header \"Authorization: Bearer TOKEN\" with the station's token");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& response) {
            // httplib refuses a body over the limit with 413 before any route sees it.
            if (response.status == 413)
                Refuse(response, 400, "the body is over " + std::to_string(MaxBodyBytes / 1024) + " KiB");
            else if (response.body.empty())
                Refuse(response, response.status, response.status == 404 ? "no such path" : "the request was refused");
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
        std::string text = "internal error";
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& caught) {
            text += std::string(": ") + caught.what();
        } catch (...) {
        }
        Refuse(response, 500, text);
    });

    // Runs `job` on the logic thread and answers with what it replies. An answer not there in
    // time is "try again" only if the work had not begun; work begun is waited for, so that a
    // request told to try again has changed nothing.
    const auto onLogic = [this](httplib::Response& response, std::function<void(TStation&, TApiReply)> job) {
        auto answer = std::make_shared<std::promise<TApiAnswer>>();
        std::future<TApiAnswer> result = answer->get_future();
        TApiReply reply([answer](TApiAnswer given) { answer->set_value(std::move(given)); });
        if (!inbox_.Post([this, job = std::move(job), reply] { job(station_, reply); }))
            return Refuse(response, 503, "the station is stopping; try again");
        if (result.wait_for(AnswerTimeout) != std::future_status::ready && reply.GiveUp())
            return Refuse(response, 503, "the station is busy; nothing was changed; try again");
        Answer(response, result.get());
    };

    struct TRoute {
        const char* Method;
        const char* Pattern;
        THandler Handle;
    };
    const std::vector<TRoute> routes{
        {"POST", "/api/calls",
         [this, onLogic](const httplib::Request& request, httplib::Response& response) {
             if (auto page = ParseNetworkPage(request.body)) {
                 if (!page->Value) return Refuse(response, 400, page->Error);
                 if (!pager_) return Refuse(response, 400, "this station has no MQTT broker");
                 return Answer(response, pager_(*page->Value));
             }
             auto parsed = ParseCallRequest(request.body);
             if (!parsed.Value) return Refuse(response, 400, parsed.Error);
             TCallRequest call = *parsed.Value;
             if (request.has_header("Idempotency-Key")) {
                 const std::string key = request.get_header_value("Idempotency-Key");
                 if (auto problem = RequestKeyProblem(key))
                     return Refuse(response, 400, "Idempotency-Key: " + *problem);
                 if (call.Key && *call.Key != key)
                     return Refuse(response, 400, "the Idempotency-Key header and the \"id\" field differ");
                 call.Key = key;
             }
             onLogic(response, [call](TStation& station, TApiReply reply) { station.QueueCalls(call, "http", reply); });
         }},
        {"GET", "/api/queue",
         [onLogic](const httplib::Request& request, httplib::Response& response) {
             std::optional<std::int64_t> limit;
             if (auto problem = QueryNumber(request, "limit", 1, MaxListLimit, limit))
                 return Refuse(response, 400, *problem);
             onLogic(response,
                     Immediate([limit](TStation& station) { return station.Queue(limit.value_or(DefaultListLimit)); }));
         }},
        {"DELETE", R"(/api/queue/(\d+))",
         [onLogic](const httplib::Request& request, httplib::Response& response) {
             const auto id = PathId(request);
             if (!id) return Refuse(response, 404, "no entry " + std::string(request.matches[1]));
             onLogic(response, [id = *id](TStation& station, TApiReply reply) { station.RemoveEntry(id, reply); });
         }},
        {"POST", R"(/api/queue/(\d+)/move)",
         [onLogic](const httplib::Request& request, httplib::Response& response) {
             auto to = ParseMove(request.body);
             if (!to.Value) return Refuse(response, 400, to.Error);
             const auto id = PathId(request);
             if (!id) return Refuse(response, 404, "no entry " + std::string(request.matches[1]));
             onLogic(response, [id = *id, to = *to.Value](TStation& station, TApiReply reply) {
                 station.MoveEntry(id, to, reply);
             });
         }},
        {"GET", "/api/status",
         [onLogic](const httplib::Request&, httplib::Response& response) {
             onLogic(response, Immediate([](TStation& station) { return station.Status(); }));
         }},
        {"PUT", "/api/status",
         [onLogic](const httplib::Request& request, httplib::Response& response) {
             auto change = ParseStatusChange(request.body);
             if (!change.Value) return Refuse(response, 400, change.Error);
             onLogic(response,
                     Immediate([change = *change.Value](TStation& station) { return station.ChangeStatus(change); }));
         }},
        {"GET", "/api/history",
         [onLogic](const httplib::Request& request, httplib::Response& response) {
             std::optional<std::int64_t> limit, before;
             if (auto problem = QueryNumber(request, "limit", 1, MaxListLimit, limit))
                 return Refuse(response, 400, *problem);
             if (auto problem = QueryNumber(request, "before", 1, INT64_MAX / 10, before))
                 return Refuse(response, 400, *problem);
             onLogic(response, [limit, before](TStation& station, TApiReply reply) {
                 station.History(limit.value_or(DefaultListLimit), before, reply);
             });
         }},
        {"GET", "/api/contacts",
         [onLogic](const httplib::Request&, httplib::Response& response) {
             onLogic(response, [](TStation& station, TApiReply reply) { station.Contacts(reply); });
         }},
        {"POST", "/api/contacts",
         [onLogic](const httplib::Request& request, httplib::Response& response) {
             auto contact = ParseContact(request.body, std::nullopt);
             if (!contact.Value) return Refuse(response, 400, contact.Error);
             onLogic(response, [contact = *contact.Value](TStation& station, TApiReply reply) {
                 station.CreateContact(contact, reply);
             });
         }},
        {"GET", "/api/contacts/(.+)",
         [onLogic](const httplib::Request& request, httplib::Response& response) {
             onLogic(response, [name = std::string(request.matches[1])](TStation& station, TApiReply reply) {
                 station.Contact(name, reply);
             });
         }},
        {"PUT", "/api/contacts/(.+)",
         [onLogic](const httplib::Request& request, httplib::Response& response) {
             auto contact = ParseContact(request.body, std::string(request.matches[1]));
             if (!contact.Value) return Refuse(response, 400, contact.Error);
             onLogic(response, [contact = *contact.Value](TStation& station, TApiReply reply) {
                 station.ReplaceContact(contact, reply);
             });
         }},
        {"DELETE", "/api/contacts/(.+)",
         [onLogic](const httplib::Request& request, httplib::Response& response) {
             onLogic(response, [name = std::string(request.matches[1])](TStation& station, TApiReply reply) {
                 station.DeleteContact(name, reply);
             });
         }},
        {"GET", "/api/events",
         [this](const httplib::Request&, httplib::Response& response) {
             static std::atomic<int> streams{0};
             if (streams.fetch_add(1) >= MaxEventStreams) {
                 streams.fetch_sub(1);
                 return Refuse(response, 503, "too many event streams are open");
             }
             response.set_header("Cache-Control", "no-cache");
             auto cursor = std::make_shared<std::uint64_t>(events_.Latest());
             response.set_chunked_content_provider(
                 "text/event-stream",
                 [this, cursor](std::size_t, httplib::DataSink& sink) {
                     TEventHub::TBatch batch = events_.WaitAfter(*cursor, KeepAliveInterval);
                     if (batch.Closed) {
                         sink.done();
                         return true;
                     }
                     std::string text = batch.Events.empty() ? ": still here\n\n" : "";
                     for (const TEvent& event : batch.Events)
                         text += "id: " + std::to_string(event.Sequence) + "\nevent: " + event.Name +
                                 "\ndata: " + event.Data + "\n\n";
                     return sink.write(text.data(), text.size());
                 },
                 [](bool) { streams.fetch_sub(1); });
         }},
    };

    // Each known path answers the methods it has; any other method gets 405.
    std::vector<std::string> patterns;
    for (const TRoute& route : routes) {
        if (std::string_view(route.Method) == "GET")
            server.Get(route.Pattern, route.Handle);
        else if (std::string_view(route.Method) == "POST")
            server.Post(route.Pattern, route.Handle);
        else if (std::string_view(route.Method) == "PUT")
            server.Put(route.Pattern, route.Handle);
        else
            server.Delete(route.Pattern, route.Handle);
        if (std::find(patterns.begin(), patterns.end(), route.Pattern) == patterns.end())
            patterns.emplace_back(route.Pattern);
    }
    for (const TWebAsset& asset : WebAssets()) {
        server.Get(std::string(asset.Path), [asset](const httplib::Request&, httplib::Response& response) {
            response.set_header("Cache-Control", "no-cache");
            response.set_header("X-Content-Type-Options", "nosniff");
            response.set_header("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
            response.set_content(std::string(asset.Body), std::string(asset.ContentType));
        });
        patterns.emplace_back(asset.Path);
    }
    const THandler wrongMethod = [](const httplib::Request& request, httplib::Response& response) {
        Refuse(response, 405, "method " + request.method + " is not allowed here");
    };
    for (const std::string& pattern : patterns) {
        const auto has = [&](std::string_view method) {
            return std::any_of(
                       routes.begin(), routes.end(),
                       [&](const TRoute& route) { return route.Pattern == pattern && route.Method == method; }) ||
                   (method == "GET" && pattern.rfind("/api/", 0) != 0);
        };
        if (!has("GET")) server.Get(pattern, wrongMethod);
        if (!has("POST")) server.Post(pattern, wrongMethod);
        if (!has("PUT")) server.Put(pattern, wrongMethod);
        if (!has("DELETE")) server.Delete(pattern, wrongMethod);
        server.Patch(pattern, wrongMethod);
        server.Options(pattern, wrongMethod);
    }
}

}  // namespace tonkarel::station
