/*
 * Sorts requests that the server has read already and sends each to its answer. Check comes first
 * and decides on origin and token; Answer then tries the web page's files and after them a table
 * of path patterns, whose handlers read query and body on the calling thread and refuse bad ones
 * with 400 before the station hears of them. What needs the station goes through OnLogic into the
 * inbox and comes back through the responder. A call for other stations runs on a thread of its
 * own instead; those threads are kept under pagesLock_, and FinishPages joins them before the
 * pager's owner may go.
 */
#include "station/HttpRoutes.h"

#include <algorithm>
#include <regex>
#include <thread>

#include "station/AccessToken.h"
#include "station/ApiJson.h"
#include "station/ApiRequests.h"
#include "station/LogicInbox.h"
#include "station/MqttLinkNetworkPage.h"
#include "station/Station.h"
#include "station/WebAssets.h"

namespace tonkarel::station {
namespace {

using nlohmann::json;

// Taken when the query names no "limit". The maximum below is a bound and not a clamp: limit=1001
// gets a 400, not 1000 rows.
constexpr std::int64_t DefaultListLimit = 100;
constexpr std::int64_t MaxListLimit = 1000;

// A job whose answer is there at once.
std::function<void(TStation&, TApiReply)> Immediate(std::function<TApiAnswer(TStation&)> job) {
    // The job's return value goes to the reply within the same call, which suits station methods
    // that return their answer; the others are handed the reply itself.
    return [job = std::move(job)](TStation& station, TApiReply reply) { reply(job(station)); };
}

// The number in a query parameter, within [low, high], or why not.
std::optional<std::string> QueryNumber(const THttpRequest& request, const char* name, std::int64_t low,
                                       std::int64_t high, std::optional<std::int64_t>& value) {
    // An absent parameter is no problem: `value` stays empty and the caller picks its default. One
    // that is there but empty, as in "limit=", is refused.
    const auto found = request.Query.find(name);
    if (found == request.Query.end()) return std::nullopt;
    const std::string& text = found->second;
    // Eighteen digits at most keep std::stoll from throwing: eighteen nines are still below the
    // 64-bit limit of about 9.22e18. Only digits pass, so "-1" and "+5" are refused, while "007"
    // is 7.
    bool ok = !text.empty() && text.size() <= 18;
    for (char c : text) ok = ok && c >= '0' && c <= '9';
    const std::int64_t number = ok ? std::stoll(text) : 0;
    if (!ok || number < low || number > high)
        return "\"" + std::string(name) + "\" must be a whole number from " + std::to_string(low) + " to " +
               std::to_string(high);
    value = number;
    return std::nullopt;
}

// The entry id of a path; nothing when it is too long to be one (no entry has it).
std::optional<std::int64_t> EntryId(const std::string& text) {
    // The route's pattern lets only digits through to here, so length is the one thing left that
    // could make std::stoll throw.
    if (text.size() > 18) return std::nullopt;
    return std::stoll(text);
}

// One row of the table: a method, a pattern for the whole path and the handler for both. The
// handler gets the routes object as an argument because the table is static and shared by all
// instances.
struct TRoute {
    const char* Method;
    std::regex Pattern;
    std::function<void(THttpRoutes&, const THttpRequest&, const std::smatch&, const THttpResponder&)> Handle;
};

}  // namespace

// The map compares names exactly, so a name asked for with a capital letter finds nothing.
std::optional<std::string> THttpRequest::Header(const std::string& lowerName) const {
    const auto found = Headers.find(lowerName);
    if (found == Headers.end()) return std::nullopt;
    return found->second;
}

THttpRoutes::THttpRoutes(TLogicInbox& inbox, TStation& station, std::string token)
    : inbox_(inbox), station_(station), token_(std::move(token)) {}

// An answer whose body is null keeps its status and goes out with neither body nor content type.
THttpAnswer THttpRoutes::FromApi(const TApiAnswer& answer) {
    THttpAnswer http;
    http.Status = answer.Status;
    if (!answer.Body.is_null()) {
        http.ContentType = "application/json";
        // The replace handler puts U+FFFD where bytes are not valid UTF-8. The default one throws,
        // and the request would be left without its answer.
        http.Body = answer.Body.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    return http;
}

THttpAnswer THttpRoutes::Refusal(int status, const std::string& text) { return FromApi({status, ErrorJson(text)}); }

std::optional<THttpAnswer> THttpRoutes::Check(const THttpRequest& request) const {
    // None comes from a page of another origin, and every request under /api/ carries the token.
    if (const auto origin = request.Header("origin");
        origin && *origin != "http://" + request.Header("host").value_or(""))
        return Refusal(403, "requests from another origin are refused");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // Other paths need no token.
    if (request.Path.rfind("/api/", 0) != 0) return std::nullopt;
    const std::string authorization = request.Header("authorization").value_or("");
    const auto token = BearerToken(authorization);
    if (!token || !TokensEqual(token_, *token)) {
        THttpAnswer refused =
            Refusal(401, "this needs the header \"Authorization: Bearer TOKEN\" with the station's token");
        // HTTP wants a 401 to name the scheme it expects.
        refused.Headers.emplace_back("WWW-Authenticate", "Bearer");
        return refused;
    }
    return std::nullopt;
}

// A std::thread that is still joinable when destroyed ends the process, so the pages are joined
// before pages_ goes.
THttpRoutes::~THttpRoutes() { FinishPages(); }

void THttpRoutes::FinishPages() {
    std::vector<TPageThread> running;
    {
        std::lock_guard guard(pagesLock_);
        // Set under the lock that Calls holds while it starts a thread: a page is either in the
        // list taken here or refused with 503, never missed. A second call finds the list empty.
        pagesFinished_ = true;
        running.swap(pages_);
    }
    // Joined without the lock, so that a Calls waiting for it can refuse at once and not only
    // after the broker has answered.
    for (TPageThread& page : running) page.Thread.join();
}

// Answer sends nothing for such a request, so the server has to ask this and open the stream
// itself.
bool THttpRoutes::IsEventStream(const THttpRequest& request) {
    return request.Method == "GET" && request.Path == "/api/events";
}

// Runs `job` on the logic thread; it answers through its reply, perhaps later.
void THttpRoutes::OnLogic(const THttpResponder& respond, TJob job) {
    // The responder is copied into the reply, since this call may return, and the request end,
    // before the job runs. Nothing of the station is touched here; the reference is only used
    // inside the job.
    TApiReply reply([respond](TApiAnswer answer) { respond(FromApi(answer)); });
    inbox_.Post([this, job = std::move(job), reply] { job(station_, reply); });
    // A job the closed inbox refused is dropped with its reply, which then answers "try again".
}

void THttpRoutes::Calls(const THttpRequest& request, const THttpResponder& respond) {
    // No result means the body is not for other stations and is parsed below as a call for this
    // one; a result without a value means it is for others but wrong.
    if (auto page = ParseNetworkPage(request.Body)) {
        if (!page->Value) return respond(Refusal(400, page->Error));
        if (!pager_) return respond(Refusal(400, "this station has no MQTT broker"));
        // The broker's acknowledgement is waited for away from the threads that serve connections, on a
        // thread kept until it has answered, so that it never outlives the broker at a stop.
        std::lock_guard guard(pagesLock_);
        if (pagesFinished_) return respond(Refusal(503, "the station is stopping; nothing was changed; try again"));
        // Threads that are done are collected when the next page comes, or else by FinishPages.
        // Each must be joined before it is erased, for the same reason as in the destructor.
        std::erase_if(pages_, [](TPageThread& running) {
            if (!running.Done->load()) return false;
            running.Thread.join();
            return true;
        });
        auto done = std::make_shared<std::atomic<bool>>(false);
        // Pager, page and responder are captured by value, as the request may be gone before the
        // broker answers. The flag is shared with the thread because the entries of pages_ move
        // when the vector grows or shrinks.
        pages_.push_back({std::thread([pager = pager_, page = *page->Value, respond, done] {
                              respond(FromApi(pager(page)));
                              done->store(true);
                          }),
                          done});
        return;
    }
    auto parsed = ParseCallRequest(request.Body);
    if (!parsed.Value) return respond(Refusal(400, parsed.Error));
    TCallRequest call = *parsed.Value;
    // The header and the body's "id" are two ways to give one key. Either alone is taken; with
    // both, "a1" and "a1" pass, "a1" and "a2" get a 400.
    if (const auto key = request.Header("idempotency-key")) {
        if (auto problem = RequestKeyProblem(*key)) return respond(Refusal(400, "Idempotency-Key: " + *problem));
        if (call.Key && *call.Key != *key)
            return respond(Refusal(400, "the Idempotency-Key header and the \"id\" field differ"));
        call.Key = *key;
    }
    OnLogic(respond, [call](TStation& station, TApiReply reply) { station.QueueCalls(call, "http", reply); });
}

void THttpRoutes::Answer(const THttpRequest& request, THttpResponder respond) {
    using TMatch = std::smatch;
    // Built once, by the first request: compiling the patterns is costly. The language lets other
    // threads wait while a static local is initialised, and afterwards the table is only read, so
    // it needs no lock. The handlers capture nothing, so nothing of the first request stays in it.
    static const std::vector<TRoute> routes = [] {
        std::vector<TRoute> table;
        const auto add = [&](const char* method, const char* pattern, auto handle) {
            table.push_back({method, std::regex(pattern), handle});
        };
        add("POST", "/api/calls",
            [](THttpRoutes& routes, const THttpRequest& request, const TMatch&, const THttpResponder& respond) {
                routes.Calls(request, respond);
            });
        add("GET", "/api/queue",
            [](THttpRoutes& routes, const THttpRequest& request, const TMatch&, const THttpResponder& respond) {
                std::optional<std::int64_t> limit;
                if (auto problem = QueryNumber(request, "limit", 1, MaxListLimit, limit))
                    return respond(Refusal(400, *problem));
                routes.OnLogic(respond, Immediate([limit](TStation& station) {
                                   return station.Queue(limit.value_or(DefaultListLimit));
                               }));
            });
        add("DELETE", R"(/api/queue/(\d+))",
            [](THttpRoutes& routes, const THttpRequest&, const TMatch& match, const THttpResponder& respond) {
                const auto id = EntryId(match[1]);
                // An id over 18 digits is answered here without asking the station; whether a
                // shorter one exists is the station's to say.
                if (!id) return respond(Refusal(404, "no entry " + std::string(match[1])));
                routes.OnLogic(respond,
                               [id = *id](TStation& station, TApiReply reply) { station.RemoveEntry(id, reply); });
            });
        add("POST", R"(/api/queue/(\d+)/move)",
            [](THttpRoutes& routes, const THttpRequest& request, const TMatch& match, const THttpResponder& respond) {
                // The body is read before the id, so a request wrong in both gets 400 and not 404.
                auto to = ParseMove(request.Body);
                if (!to.Value) return respond(Refusal(400, to.Error));
                const auto id = EntryId(match[1]);
                if (!id) return respond(Refusal(404, "no entry " + std::string(match[1])));
                routes.OnLogic(respond, [id = *id, to = *to.Value](TStation& station, TApiReply reply) {
                    station.MoveEntry(id, to, reply);
                });
            });
        add("GET", "/api/status",
            [](THttpRoutes& routes, const THttpRequest&, const TMatch&, const THttpResponder& respond) {
                routes.OnLogic(respond, Immediate([](TStation& station) { return station.Status(); }));
            });
        add("PUT", "/api/status",
            [](THttpRoutes& routes, const THttpRequest& request, const TMatch&, const THttpResponder& respond) {
                auto change = ParseStatusChange(request.Body);
                if (!change.Value) return respond(Refusal(400, change.Error));
                routes.OnLogic(respond, Immediate([change = *change.Value](TStation& station) {
                                   return station.ChangeStatus(change);
                               }));
            });
        add("GET", "/api/history",
            [](THttpRoutes& routes, const THttpRequest& request, const TMatch&, const THttpResponder& respond) {
                std::optional<std::int64_t> limit, before;
                if (auto problem = QueryNumber(request, "limit", 1, MaxListLimit, limit))
                    return respond(Refusal(400, *problem));
                // INT64_MAX / 10 is 922337203685477580, itself 18 digits long, so QueryNumber can
                // read every number up to it. No default is filled in for "before"; the station
                // gets it empty.
                if (auto problem = QueryNumber(request, "before", 1, INT64_MAX / 10, before))
                    return respond(Refusal(400, *problem));
                routes.OnLogic(respond, [limit, before](TStation& station, TApiReply reply) {
                    station.History(limit.value_or(DefaultListLimit), before, reply);
                });
            });
        add("GET", "/api/contacts",
            [](THttpRoutes& routes, const THttpRequest&, const TMatch&, const THttpResponder& respond) {
                routes.OnLogic(respond, [](TStation& station, TApiReply reply) { station.Contacts(reply); });
            });
        add("POST", "/api/contacts",
            [](THttpRoutes& routes, const THttpRequest& request, const TMatch&, const THttpResponder& respond) {
                // No name comes from the path here; the PUT below passes the one it finds there.
                auto contact = ParseContact(request.Body, std::nullopt);
                if (!contact.Value) return respond(Refusal(400, contact.Error));
                routes.OnLogic(respond, [contact = *contact.Value](TStation& station, TApiReply reply) {
                    station.CreateContact(contact, reply);
                });
            });
        // The group takes slashes too, so "/api/contacts/a/b" asks for the contact "a/b". It needs
        // at least one character: "/api/contacts/" alone fits no route and gets 404.
        add("GET", "/api/contacts/(.+)",
            [](THttpRoutes& routes, const THttpRequest&, const TMatch& match, const THttpResponder& respond) {
                // The match points into the request's Path, which may be gone when the job runs,
                // hence the copy of the name.
                routes.OnLogic(respond, [name = std::string(match[1])](TStation& station, TApiReply reply) {
                    station.Contact(name, reply);
                });
            });
        add("PUT", "/api/contacts/(.+)",
            [](THttpRoutes& routes, const THttpRequest& request, const TMatch& match, const THttpResponder& respond) {
                auto contact = ParseContact(request.Body, std::string(match[1]));
                if (!contact.Value) return respond(Refusal(400, contact.Error));
                routes.OnLogic(respond, [contact = *contact.Value](TStation& station, TApiReply reply) {
                    station.ReplaceContact(contact, reply);
                });
            });
        add("DELETE", "/api/contacts/(.+)",
            [](THttpRoutes& routes, const THttpRequest&, const TMatch& match, const THttpResponder& respond) {
                routes.OnLogic(respond, [name = std::string(match[1])](TStation& station, TApiReply reply) {
                    station.DeleteContact(name, reply);
                });
            });
        return table;
    }();

    // Tested before the path, because Body is empty in this case and a handler would complain of
    // its contents instead of its size.
    if (request.BodyTooLarge)
        return respond(Refusal(400, "the body is over " + std::to_string(MaxBodyBytes / 1024) + " KiB"));
    for (const TWebAsset& asset : WebAssets()) {
        if (request.Path != asset.Path) continue;
        if (request.Method != "GET" && request.Method != "HEAD")
            return respond(Refusal(405, "method " + request.Method + " is not allowed here"));
        THttpAnswer page{200, std::string(asset.ContentType), std::string(asset.Body), {}};
        // "no-cache" lets a browser keep the file but makes it ask again before each use. The
        // content policy loads from the station's own origin only and so blocks inline scripts and
        // styles: what the page needs has to come as a file of its own.
        page.Headers = {{"Cache-Control", "no-cache"},
                        {"X-Content-Type-Options", "nosniff"},
                        {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"}};
        return respond(std::move(page));
    }
    bool known = false;
    for (const TRoute& route : routes) {
        std::smatch match;
        // A row whose path fits but whose method does not is passed over, since one path can have
        // several rows: PUT /api/status first meets the GET row. `known` remembers it, so that
        // DELETE /api/status ends in 405 rather than 404.
        if (!std::regex_match(request.Path, match, route.Pattern)) continue;
        known = true;
        if (request.Method == route.Method) return route.Handle(*this, request, match, respond);
    }
    if (IsEventStream(request)) return;  // served by the server itself
    // The event stream has no row in the table, so its path is named here; POST /api/events would
    // get 404 otherwise.
    if (known || request.Path == "/api/events")
        return respond(Refusal(405, "method " + request.Method + " is not allowed here"));
    respond(Refusal(404, "no such path"));
}

}  // namespace tonkarel::station
