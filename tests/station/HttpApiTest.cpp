// The HTTP API in process: a real server on a free loopback port, the station's logic on the
// test's thread, which pumps the messages that carry the requests to it, as serve's loop does.

#include <gtest/gtest.h>

#include <httplib.h>
#include <sqlite3.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "platform/WindowMessages.h"
#include "station/EventHub.h"
#include "station/HttpApi.h"
#include "station/LogicInbox.h"
#include "station/RecordKeeper.h"
#include "station/Station.h"
#include "station/StationDatabase.h"

namespace tonkarel::station {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// It has 32 characters; the token test cuts it to 31 and lengthens it to 33 to get near misses.
const std::string Token = "0123456789abcdef0123456789abcdef";

struct TReply {
    // Stays 0 when no answer came at all, which matches no HTTP status a test expects.
    int Status = 0;
    // Null when the answer had no body, and a discarded value when the body was not JSON.
    json Body;
    std::string ContentType;
};

// The database as the station finds it at start, and the station's own connection to it.
struct TOpened {
    // Moved into the record keeper by the fixture, while Start is moved into the station, so
    // neither may be read from here afterwards.
    std::unique_ptr<TStationDatabase> Database;
    TStationStart Start;
};
// The start is read while the connection is still held here, because the fixture then hands the
// connection over to the record keeper.
TOpened Open(const fs::path& path) {
    TOpened opened{std::make_unique<TStationDatabase>(path.string()), {}};
    opened.Start = ReadStationStart(*opened.Database, 100);
    return opened;
}

// Each test gets a directory, a database and a server of its own. The station's logic runs only
// while the test's thread pumps messages, so a test may look at station_ directly between requests
// without a lock.
class HttpApi : public ::testing::Test {
protected:
    // The comma expression creates the directory before the database in it is opened. The process
    // id and the test's name keep tests that run side by side apart, and port 0 lets the system
    // pick a free port, which http_.Port() then tells.
    HttpApi()
        : directory_(fs::temp_directory_path() / ("station-http-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          opened_((fs::create_directories(directory_), Open(directory_ / "station.db"))),
          records_(std::move(opened_.Database), {}),
          station_(records_, inbox_, {"test", "simulated"}, std::move(opened_.Start)),
          http_(inbox_, station_, events_, {"127.0.0.1", 0, Token}) {
        // Set before the server starts, so that the events of the very first request already reach
        // the hub.
        station_.OnEvent = [this](std::string_view name, const json& data) {
            events_.Publish(std::string(name), data.dump());
        };
        http_.Start();
    }
    ~HttpApi() override {
        // The inbox and the hub are closed before the server is stopped, and the records stop
        // after it, once no more requests can come in. The directory goes last; the members
        // themselves are destroyed only after this body.
        inbox_.Close();
        events_.Close();
        http_.Stop();
        records_.Stop(0ms);
        fs::remove_all(directory_);
    }

    // What is committed, through a connection of the test's own.
    TStationDatabase Committed() { return TStationDatabase((directory_ / "station.db").string()); }

    // Runs the client on a thread of its own while this thread serves the station's jobs.
    template <class F>
    auto Pumped(F client) {
        // The launch policy matters: a deferred task would never report ready to wait_for, and the
        // loop would not end. The client needs a thread of its own because its request waits for
        // an answer that only this thread can give.
        auto future = std::async(std::launch::async, client);
        while (future.wait_for(0ms) != std::future_status::ready) {
            // The wait is bounded because the client's end need not post a message; after at most
            // 5 ms the loop looks at the future again.
            platform::WaitForMessage(5ms);
            platform::DispatchPendingMessages();
        }
        // Also throws here, on the test's thread, whatever the client threw on its own.
        return future.get();
    }

    // Sends one request and waits for its answer. The default headers carry the right token; a
    // test passes its own to leave it out or spoil it.
    TReply Send(const std::string& method, const std::string& path, const std::string& body = "",
                httplib::Headers headers = {{"Authorization", "Bearer " + Token}}) {
        // Capturing by reference is sound because Pumped returns only once the client's thread has
        // finished with the arguments.
        return Pumped([&] {
            httplib::Client client("127.0.0.1", http_.Port());
            // A method other than the four named is sent as PATCH, so a misspelt name would not be
            // noticed here.
            httplib::Result result = method == "GET"      ? client.Get(path, headers)
                                     : method == "POST"   ? client.Post(path, headers, body, "application/json")
                                     : method == "PUT"    ? client.Put(path, headers, body, "application/json")
                                     : method == "DELETE" ? client.Delete(path, headers)
                                                          : client.Patch(path, headers, body, "application/json");
            TReply reply;
            // Without an answer the result must not be dereferenced; the empty reply makes the
            // caller's status check fail instead.
            if (!result) return reply;
            reply.Status = result->status;
            reply.ContentType = result->get_header_value("Content-Type");
            // With false as the last argument bad JSON does not throw but gives a discarded value,
            // for which is_object() is false.
            if (!result->body.empty()) reply.Body = json::parse(result->body, nullptr, false);
            return reply;
        });
    }

    // Counts what is committed, up to 1000 entries.
    std::size_t HistoryLength() { return Committed().History(1000, std::nullopt).size(); }

    // The order of these members is the order they are built in: opened_ needs the directory,
    // records_ takes its database, station_ uses records_ and inbox_, and http_ uses the inbox,
    // the station and the hub. They are destroyed in reverse, so each outlives those that refer to
    // it.
    fs::path directory_;
    TOpened opened_;
    TRecordKeeper records_;
    TLogicInbox inbox_;
    TStation station_;
    TEventHub events_;
    THttpApi http_;
};

TEST_F(HttpApi, AcceptedCallIsCommittedAndListed) {
    // "repeat":2 makes two entries of one request, each with an id and a position of its own.
    const TReply reply = Send("POST", "/api/calls", R"({"call":"123456","repeat":2})");
    ASSERT_EQ(reply.Status, 201);
    ASSERT_EQ(reply.Body["queued"].size(), 2u);
    // Positions count from 0, so the second of two entries in an empty queue is at 1.
    EXPECT_EQ(reply.Body["queued"][1]["position"], 1);
    // Read through a second connection, which would not see entries of a transaction still open.
    EXPECT_EQ(Committed().WaitingCount(), 2);
    const TReply queue = Send("GET", "/api/queue");
    EXPECT_EQ(queue.Status, 200);
    EXPECT_EQ(queue.Body["entries"][0]["call"], "123456");
    EXPECT_EQ(queue.Body["entries"][0]["source"], "http");
}

struct TBadRequest {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique.
    const char* Name;
    const char* Method;
    const char* Path;
    // A std::string, unlike the others, because the body of "toolarge" is put together at run
    // time.
    std::string Body;
    int Status;
};

// GoogleTest prints parameters with this; the name alone keeps the body of 70000 characters out of
// the output.
std::ostream& operator<<(std::ostream& out, const TBadRequest& bad) { return out << bad.Name; }

// HttpApi already derives from Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class HttpBadInput : public HttpApi, public ::testing::WithParamInterface<TBadRequest> {};

// Each is refused with its status and a JSON error, and leaves the queue and the history as they were.
TEST_P(HttpBadInput, IsRefusedAndQueuesNothing) {
    // Anna has a number at address A only, so asking for C fails on the address and not on the
    // contact.
    TContact anna{"Anna", {"111111"}, {}, ""};
    ASSERT_EQ(Committed().PutContact(anna), std::nullopt);
    const TReply reply = Send(GetParam().Method, GetParam().Path, GetParam().Body);
    EXPECT_EQ(reply.Status, GetParam().Status);
    EXPECT_EQ(reply.ContentType, "application/json");
    // Must hold before the next line, since looking up a key in a discarded value or a string
    // throws.
    ASSERT_TRUE(reply.Body.is_object());
    EXPECT_TRUE(reply.Body["error"].is_string() && !reply.Body["error"].get<std::string>().empty()) << reply.Body;
    EXPECT_EQ(HistoryLength(), 0u);
    EXPECT_EQ(Committed().WaitingCount(), 0);
}

// What is missing decides the status: an unknown contact is 400 when the body names it and 404
// when the path does. A known path with a method it does not serve is 405. The move of entry 1
// gives 400 although the queue is empty, so its body is judged before the entry is looked up.
INSTANTIATE_TEST_SUITE_P(
    Station, HttpBadInput,
    ::testing::Values(TBadRequest{"malformed", "POST", "/api/calls", R"({"call":)", 400},
                      TBadRequest{"wrongcall", "POST", "/api/calls", R"({"call":"12345"})", 400},
                      TBadRequest{"unknowncontact", "POST", "/api/calls", R"({"contact":"Nobody"})", 400},
                      TBadRequest{"unknownaddress", "POST", "/api/calls", R"({"contact":"Anna","address":"C"})", 400},
                      TBadRequest{"badaddress", "POST", "/api/calls", R"({"contact":"Anna","address":"X"})", 400},
                      TBadRequest{"unknownfield", "POST", "/api/calls", R"({"call":"123456","when":"now"})", 400},
                      TBadRequest{"toolarge", "POST", "/api/calls",
                                  R"({"call":"123456","pad":")" + std::string(70000, 'x') + "\"}", 400},
                      TBadRequest{"repeat", "POST", "/api/calls", R"({"call":"123456","repeat":11})", 400},
                      TBadRequest{"limit", "GET", "/api/history?limit=0", "", 400},
                      TBadRequest{"status", "PUT", "/api/status", R"({"amplitude":55})", 400},
                      TBadRequest{"move", "POST", "/api/queue/1/move", R"({"to":-1})", 400},
                      TBadRequest{"nopath", "GET", "/api/nothing", "", 404},
                      TBadRequest{"noentry", "DELETE", "/api/queue/77", "", 404},
                      TBadRequest{"nocontact", "GET", "/api/contacts/Nobody", "", 404},
                      TBadRequest{"getcalls", "GET", "/api/calls", "", 405},
                      TBadRequest{"deletecalls", "DELETE", "/api/calls", "", 405},
                      TBadRequest{"patchstatus", "PATCH", "/api/status", "{}", 405},
                      TBadRequest{"putqueue", "PUT", "/api/queue", "{}", 405}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(HttpApi, EveryApiRequestNeedsTheToken) {
    // No token, a wrong one, one character too many, one too few, another scheme, and no scheme.
    // The two near misses would pass a comparison that stops at the shorter text.
    const std::vector<httplib::Headers> refused{
        {},
        {{"Authorization", "Bearer wrong"}},
        {{"Authorization", "Bearer " + Token + "x"}},
        {{"Authorization", "Bearer " + Token.substr(0, 31)}},
        {{"Authorization", "Basic " + Token}},
        {{"Authorization", Token}},
    };
    for (const auto& headers : refused) {
        // Both a request that writes and one that reads are tried with each set of headers.
        EXPECT_EQ(Send("POST", "/api/calls", R"({"call":"123456"})", headers).Status, 401);
        EXPECT_EQ(Send("GET", "/api/history", "", headers).Status, 401);
    }
    EXPECT_EQ(Committed().WaitingCount(), 0);
    // The page itself holds no data and asks for the token.
    EXPECT_EQ(Send("GET", "/", "", {}).Status, 200);
}

TEST_F(HttpApi, RequestsFromAnotherOriginAreRefused) {
    // The server's port is known only at run time, so its own origin has to be put together here.
    const std::string port = std::to_string(http_.Port());
    // The token is right, so the 403 can only come from the origin.
    httplib::Headers foreign{{"Authorization", "Bearer " + Token}, {"Origin", "http://evil.example"}};
    EXPECT_EQ(Send("POST", "/api/calls", R"({"call":"123456"})", foreign).Status, 403);
    EXPECT_EQ(Committed().WaitingCount(), 0);
    httplib::Headers own{{"Authorization", "Bearer " + Token}, {"Origin", "http://127.0.0.1:" + port}};
    EXPECT_EQ(Send("POST", "/api/calls", R"({"call":"123456"})", own).Status, 201);
    EXPECT_EQ(Send("GET", "/api/status", "", own).Status, 200);
}

TEST_F(HttpApi, NoCrossOriginHeadersAreEverSent) {
    // This is the preflight a browser sends before a cross-origin POST. It goes through Pumped
    // directly because Send has no OPTIONS.
    const auto headers = Pumped([&] {
        httplib::Client client("127.0.0.1", http_.Port());
        auto result = client.Options("/api/calls", {{"Origin", "http://127.0.0.1:" + std::to_string(http_.Port())},
                                                    {"Access-Control-Request-Method", "POST"}});
        // The headers are returned as a copy, since the client and its result end with this
        // function.
        return result ? result->headers : httplib::Headers{};
    });
    // rfind with position 0 can match only at the start, so this asks whether the name begins with
    // the prefix.
    for (const auto& [name, value] : headers) EXPECT_EQ(name.rfind("Access-Control-", 0), std::string::npos) << name;
}

TEST_F(HttpApi, GroupQueuesEachMemberAtTheAddressAsked) {
    // POST creates a contact and answers 201, or 409 when the name is taken; PUT takes the name
    // from the path and answers 200, here for a contact that did not exist yet.
    EXPECT_EQ(Send("POST", "/api/contacts", R"({"name":"Anna","numbers":{"A":"111111","B":"112211"}})").Status, 201);
    EXPECT_EQ(Send("PUT", "/api/contacts/Bert", R"({"numbers":{"A":"222222","B":"221122"}})").Status, 200);
    EXPECT_EQ(Send("POST", "/api/contacts", R"({"name":"Team","members":["Anna","Bert"]})").Status, 201);
    EXPECT_EQ(Send("POST", "/api/contacts", R"({"name":"Anna","numbers":{"A":"111111"}})").Status, 409);

    // The address holds for each member: the group becomes Anna's B number and then Bert's, in the
    // order of the members.
    const TReply reply = Send("POST", "/api/calls", R"({"contact":"Team","address":"B"})");
    ASSERT_EQ(reply.Status, 201);
    EXPECT_EQ(reply.Body["queued"][0]["call"], "112211");
    EXPECT_EQ(reply.Body["queued"][1]["call"], "221122");
    const TReply single = Send("POST", "/api/calls", R"({"contact":"Bert"})");
    EXPECT_EQ(single.Body["queued"][0]["call"], "222222") << "address A when none is asked";

    const TReply queue = Send("GET", "/api/queue");
    // The entry names the member it is for, not the group that was asked for.
    EXPECT_EQ(queue.Body["entries"][0]["contact"], "Anna");
    EXPECT_EQ(queue.Body["entries"][0]["address"], "B");
    // Deleting a contact also takes it out of its groups, so Team is left with Anna alone.
    EXPECT_EQ(Send("DELETE", "/api/contacts/Bert").Status, 204);
    EXPECT_EQ(Send("GET", "/api/contacts/Team").Body["members"], json::array({"Anna"}));
}

TEST_F(HttpApi, QueueEntriesMoveAndGo) {
    // In a new database the ids run from 1, so the three calls are entries 1, 2 and 3; the path
    // /api/queue/2 below relies on this.
    Send("POST", "/api/calls", R"({"call":"111111"})");
    Send("POST", "/api/calls", R"({"call":"222222"})");
    const std::int64_t third = Send("POST", "/api/calls", R"({"call":"333333"})").Body["queued"][0]["id"];
    // Entry 3 moves to the front, which gives 3, 1, 2; after entry 2 is deleted, 3 and 1 remain.
    EXPECT_EQ(Send("POST", "/api/queue/" + std::to_string(third) + "/move", R"({"to":0})").Body["position"], 0);
    EXPECT_EQ(Send("DELETE", "/api/queue/2").Status, 204);
    const TReply queue = Send("GET", "/api/queue");
    ASSERT_EQ(queue.Body["entries"].size(), 2u);
    EXPECT_EQ(queue.Body["entries"][0]["call"], "333333");
    EXPECT_EQ(queue.Body["entries"][1]["call"], "111111");
    // History goes by id, newest first, whatever the order of the queue: entry 3 leads and still
    // waits. "before" leaves out the id it names, so before=3 begins with entry 2, the one
    // removed.
    EXPECT_EQ(Send("GET", "/api/history?limit=1").Body["entries"][0]["result"], "queued");
    EXPECT_EQ(Send("GET", "/api/history?before=3").Body["entries"][0]["result"], "removed");
}

TEST_F(HttpApi, PauseHoldsTheQueueAndLevelIsKept) {
    const TReply status = Send("PUT", "/api/status", R"({"paused":true,"amplitude":80})");
    EXPECT_EQ(status.Status, 200);
    EXPECT_EQ(status.Body["paused"], true);
    // The station is asked directly, so this checks its state and not just what the answer says.
    EXPECT_TRUE(station_.QueueHeld());
    EXPECT_EQ(station_.Amplitude(), 80);
}

TEST_F(HttpApi, EventStreamTellsWhatWasQueued) {
    // The stream stays open while the call below is sent, so it cannot go through Pumped, which
    // would keep this thread until the stream ended.
    auto stream = std::async(std::launch::async, [&] {
        std::string received;
        httplib::Client client("127.0.0.1", http_.Port());
        client.Get("/api/events", {{"Authorization", "Bearer " + Token}}, [&](const char* data, std::size_t length) {
            received.append(data, length);
            // Returning false ends the request. The search covers all that was received so far,
            // because the name of the event may be split between two pieces.
            return received.find("event: queued") == std::string::npos;  // stop once it came
        });
        return received;
    });
    // The stream is open once its request has been answered with headers; give it a moment.
    std::this_thread::sleep_for(200ms);
    Send("POST", "/api/calls", R"({"call":"123456"})");
    ASSERT_EQ(stream.wait_for(5s), std::future_status::ready);
    const std::string received = stream.get();
    EXPECT_NE(received.find("event: queued\ndata: {"), std::string::npos) << received;
    EXPECT_NE(received.find("\"call\":\"123456\""), std::string::npos) << received;
}

TEST_F(HttpApi, TheSameRequestKeyQueuesOnce) {
    // The key belongs to the whole request, so one key covers both entries that "repeat":2 makes.
    const httplib::Headers keyed{{"Authorization", "Bearer " + Token}, {"Idempotency-Key", "order-17"}};
    const TReply first = Send("POST", "/api/calls", R"({"call":"123456","repeat":2})", keyed);
    const TReply again = Send("POST", "/api/calls", R"({"call":"123456","repeat":2})", keyed);
    ASSERT_EQ(first.Status, 201);
    EXPECT_EQ(again.Status, 201);
    EXPECT_EQ(again.Body["queued"].size(), 2u);
    // The second answer gives the ids of the first, so a client that lost an answer can simply
    // send again and learn its entries.
    EXPECT_EQ(again.Body["queued"][0]["id"], first.Body["queued"][0]["id"]);
    EXPECT_EQ(again.Body["queued"][1]["id"], first.Body["queued"][1]["id"]);
    // The same key as a field of the body.
    EXPECT_EQ(Send("POST", "/api/calls", R"({"call":"654321","id":"order-18"})").Status, 201);
    EXPECT_EQ(Send("POST", "/api/calls", R"({"call":"654321","id":"order-18"})").Status, 201);
    // Two entries for order-17 and one for order-18, although four requests were answered with
    // 201.
    EXPECT_EQ(Committed().WaitingCount(), 3);
    const httplib::Headers other{{"Authorization", "Bearer " + Token}, {"Idempotency-Key", "order-19"}};
    // A header and a body that name different keys contradict each other and are refused, even
    // though order-18 is already known.
    EXPECT_EQ(Send("POST", "/api/calls", R"({"call":"654321","id":"order-18"})", other).Status, 400);
}

TEST_F(HttpApi, PriorityFourGoesAheadOfTheWaitingCalls) {
    // The calls arrive in the reverse of the order expected: priority 2 passes the call that gave
    // none, and priority 4 passes both.
    Send("POST", "/api/calls", R"({"call":"111111"})");
    Send("POST", "/api/calls", R"({"call":"222222","priority":2})");
    const TReply urgent = Send("POST", "/api/calls", R"({"call":"444444","priority":4})");
    EXPECT_EQ(urgent.Body["queued"][0]["position"], 0);
    const TReply queue = Send("GET", "/api/queue");
    ASSERT_EQ(queue.Body["entries"].size(), 3u);
    EXPECT_EQ(queue.Body["entries"][0]["call"], "444444");
    EXPECT_EQ(queue.Body["entries"][1]["call"], "222222");
    EXPECT_EQ(queue.Body["entries"][2]["call"], "111111");
    EXPECT_EQ(queue.Body["waiting"], 3);
}

TEST_F(HttpApi, ExpiredCallsAreNeverTakenAndHistorySaysSo) {
    // An expiry already past is no error: the call is accepted with 201 and only left out when its
    // turn comes.
    const TReply soon = Send("POST", "/api/calls", R"({"call":"111111","expires":"2000-01-01T00:00:00Z"})");
    ASSERT_EQ(soon.Status, 201);
    // A number counts from now: read as an instant since 1970 it would be long past, and this call
    // would not be taken either.
    Send("POST", "/api/calls", R"({"call":"222222","expires":3600})");
    EXPECT_EQ(station_.TakeFirstCall(), "222222");
    // The record keeper is stopped first, with up to 5 s to finish, so that the expired state is
    // in the file when the second connection reads it.
    records_.Stop(std::chrono::seconds(5));
    EXPECT_EQ(Committed().Find(soon.Body["queued"][0]["id"])->State, TEntryState::Expired);
}

TEST_F(HttpApi, PathIdsTooLongForAnEntryAreNamedAsGiven) {
    // The number is above 9223372036854775807, the largest signed 64-bit value. The error must
    // repeat the digits as they came, not a value cut down to fit.
    const TReply reply = Send("DELETE", "/api/queue/9999999999999999999");
    EXPECT_EQ(reply.Status, 404);
    EXPECT_NE(reply.Body.value("error", "").find("9999999999999999999"), std::string::npos) << reply.Body;
}

TEST_F(HttpApi, TheSchemeOfTheTokenIsCaseInsensitive) {
    // The third case has the right letters but two spaces before the token.
    for (const char* scheme : {"bearer ", "BEARER ", "Bearer  "})
        EXPECT_EQ(Send("GET", "/api/status", "", {{"Authorization", scheme + Token}}).Status, 200) << scheme;
}

TEST_F(HttpApi, PauseAndLevelAreStoredForTheNextStart) {
    EXPECT_EQ(Send("PUT", "/api/status", R"({"paused":true,"amplitude":30})").Status, 200);
    // The stop must have left nothing behind before the file is read as the next start would read
    // it.
    ASSERT_EQ(records_.Stop(std::chrono::seconds(5)), 0u);
    TStationDatabase again((directory_ / "station.db").string());
    const TStationStart start = ReadStationStart(again, 100);
    EXPECT_TRUE(start.Paused);
    EXPECT_EQ(start.Amplitude, 30);
}

// Another process holds the database's write lock: requests are refused with nothing committed,
// and those accepted after it lets go are.
TEST_F(HttpApi, ALockedDatabaseRefusesWithNothingCommitted) {
    // SQLite locks by connection, so a second one in this process stands in for another process.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((directory_ / "station.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    int refused = 0;
    for (int i = 0; i < 3; ++i) {
        const TReply reply = Send("POST", "/api/calls", R"({"call":"123456"})");
        EXPECT_EQ(reply.Status, 503) << reply.Body;
        // The comparison adds 1 for each 503, so all three requests must have been refused.
        refused += reply.Status == 503;
    }
    EXPECT_EQ(refused, 3);
    // The sound path still takes what it has, and pause still works.
    EXPECT_EQ(Send("PUT", "/api/status", R"({"paused":true})").Status, 200);
    // Ends the exclusive transaction, and with it the lock, without having written anything.
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    TReply accepted;
    // Calls may still be refused for a while after the lock is gone, so the request is repeated
    // about every 100 ms for up to 10 s. The loop ends at the first 201, so exactly one call is
    // accepted.
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        accepted = Send("POST", "/api/calls", R"({"call":"654321"})");
        if (accepted.Status == 201) break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(accepted.Status, 201);
    ASSERT_EQ(records_.Stop(std::chrono::seconds(5)), 0u);
    // The one entry is 654321; a refused 123456 that was written late would raise the count.
    EXPECT_EQ(Committed().WaitingCount(), 1) << "none of the refused calls was committed";
    // The pause was set while the file was locked, so it must have been kept and written
    // afterwards.
    EXPECT_TRUE(
        ReadStationStart(*std::make_unique<TStationDatabase>((directory_ / "station.db").string()), 100).Paused);
}

}  // namespace
}  // namespace tonkarel::station
