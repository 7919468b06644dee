// Stations on one mosquitto of the test's own (sessions kept on disk), as real processes
// streaming to the null sink of a private PulseAudio daemon: a call feed shared by several
// stations, and no call lost or doubled while a station or the broker is away.

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "ServeMqttStations.h"

namespace tonkarel::cli::test {
namespace {

using namespace std::chrono_literals;

class ServeMqtt : public ServeMqttStations {
protected:
    void SetUp() override {
        ServeMqttStations::SetUp();
        port_ = FreeLoopbackPort();
    }
    std::string Broker() const { return "127.0.0.1:" + std::to_string(port_); }
    std::unique_ptr<TMosquitto> StartBroker() { return std::make_unique<TMosquitto>(Directory("broker"), port_); }
    // Waits for the station's retained status, the sign that it has subscribed.
    bool Subscribed(const std::string& name) const { return StatusIs(name, false, 10s); }
    // Waits until the station's retained status says offline (or anything else).
    bool StatusIs(const std::string& name, bool offline, std::chrono::seconds timeout) const {
        for (const auto until = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < until;) {
            const std::string status = ReadMessages(port_, "tonkarel/" + name + "/status", 1, 2);
            if (!status.empty() && (status.find(R"("state":"offline")") != std::string::npos) == offline) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    void Publish(const std::string& topic, const std::string& payload) const {
        EXPECT_TRUE(PublishTo(port_, topic, payload)) << topic << " " << payload;
    }

    int port_ = 0;
};

TEST_F(ServeMqtt, ThreeStationsEachSendACallPublishedOnce) {
    const auto broker = StartBroker();
    ASSERT_TRUE(broker->Running());
    std::vector<std::unique_ptr<TStationProcess>> stations;
    for (const char* name : {"north", "east", "west"}) {
        stations.push_back(StartStation(name, Broker()));
        ASSERT_TRUE(stations.back()->Ready()) << stations.back()->Program().Wait().Stderr;
    }
    const std::string statuses = ReadMessages(port_, "tonkarel/+/status", 3, 10);
    for (const char* name : {"north", "east", "west"})
        ASSERT_NE(statuses.find(std::string("tonkarel/") + name + "/status {"), std::string::npos) << statuses;

    Publish("tonkarel/calls", "246810");
    Publish("tonkarel/east/calls", R"({"call":"135790"})");
    EXPECT_TRUE(SentEachOnce(*stations[0], {"246810"}));
    EXPECT_TRUE(SentEachOnce(*stations[1], {"246810", "135790"}));
    EXPECT_TRUE(SentEachOnce(*stations[2], {"246810"}));
}

TEST_F(ServeMqtt, BadPayloadsAreLoggedAndDropped) {
    const auto broker = StartBroker();
    const auto station = StartStation("solo", Broker());
    ASSERT_TRUE(station->Ready());
    ASSERT_TRUE(Subscribed("solo"));
    for (const char* bad : {"12345", "hello", R"({"call":"123456","x":1})", R"({"contact":"Nobody"})", "{",
                            R"({"call":"123456","id":7})"})
        Publish("tonkarel/solo/calls", bad);
    Publish("tonkarel/solo/calls", "777777");
    EXPECT_TRUE(SentEachOnce(*station, {"777777"}));
    station->Program().Signal(SIGTERM);
    const TProgramRun run = station->Program().Wait();
    EXPECT_EQ(run.ExitStatus, 0);
    std::size_t dropped = 0;
    for (std::size_t at = run.Stderr.find("dropped"); at != std::string::npos; at = run.Stderr.find("dropped", at + 1))
        ++dropped;
    EXPECT_EQ(dropped, 6u) << run.Stderr;
    EXPECT_EQ(run.Stderr.find("tonkarel-solo"), run.Stderr.rfind("tonkarel-solo")) << "one connection, no more";
}

TEST_F(ServeMqtt, ACallPublishedTwiceWithOneIdIsSentOnce) {
    const auto broker = StartBroker();
    const auto station = StartStation("solo", Broker());
    ASSERT_TRUE(station->Ready());
    ASSERT_TRUE(Subscribed("solo"));
    Publish("tonkarel/calls", Payload("100001"));
    Publish("tonkarel/solo/calls", Payload("100001"));
    Publish("tonkarel/calls", R"({"id":"other","call":"100001"})");
    Publish("tonkarel/calls", "100002");
    Publish("tonkarel/calls", "100002");  // no id: nothing tells the two apart
    EXPECT_TRUE(station->Until([&] { return SentFromBroker(*station)["100002"] == 2; }, 30s));
    const auto sent = SentFromBroker(*station);
    EXPECT_EQ(sent.at("100001"), 2) << "one for the id call-100001, one for the id other";
}

TEST_F(ServeMqtt, ABrokerThatComesLateIsReachedAndHttpWorksMeanwhile) {
    const auto station = StartStation("late", Broker());
    ASSERT_TRUE(station->Ready()) << station->Program().Wait().Stderr;
    EXPECT_EQ(station->Post("/api/calls", R"({"call":"112233"})")["http_status"], 201);
    EXPECT_TRUE(station->Until([&] { return station->History().size() == 1; }));
    const auto broker = StartBroker();
    ASSERT_TRUE(Subscribed("late")) << "no status after the broker came";
    Publish("tonkarel/calls", "332211");
    EXPECT_TRUE(SentEachOnce(*station, {"332211"}));
}

// The station is stopped (SIGSTOP) past its keepalive, so that the broker drops it: what was
// published before the broker noticed waits in the station's socket, what came after in its
// session; both are sent after SIGCONT, each once, although the broker delivers the first again.
TEST_F(ServeMqtt, AFrozenStationSendsEveryCallOnceWhenItThaws) {
    const auto broker = StartBroker();
    const auto station = StartStation("frozen", Broker());
    ASSERT_TRUE(station->Ready());
    ASSERT_TRUE(Subscribed("frozen"));
    station->Program().Signal(SIGSTOP);
    Publish("tonkarel/calls", Payload("200001"));
    Publish("tonkarel/frozen/calls", Payload("200002"));
    ASSERT_TRUE(StatusIs("frozen", true, 30s)) << "the broker never counted the frozen station as gone";
    Publish("tonkarel/calls", Payload("200003"));
    Publish("tonkarel/frozen/calls", Payload("200004"));
    std::this_thread::sleep_for(2s);
    station->Program().Signal(SIGCONT);
    EXPECT_TRUE(SentEachOnce(*station, {"200001", "200002", "200003", "200004"}));
}

TEST_F(ServeMqtt, AStoppedStationSaysOfflineAndSendsWhatCameMeanwhileWhenStarted) {
    const auto broker = StartBroker();
    auto station = StartStation("south", Broker());
    ASSERT_TRUE(station->Ready());
    ASSERT_TRUE(Subscribed("south"));
    station->Program().Signal(SIGTERM);
    EXPECT_EQ(station->Program().Wait().ExitStatus, 0);
    const std::string status = ReadMessages(port_, "tonkarel/south/status", 1, 5);
    EXPECT_NE(status.find(R"("state":"offline")"), std::string::npos) << "at once, not by the last will: " << status;

    for (const char* call : {"300001", "300002"}) Publish("tonkarel/calls", Payload(call));
    Publish("tonkarel/south/calls", Payload("300003"));
    Publish("tonkarel/north/calls", Payload("300004"));  // not for this station
    station = StartStation("south", Broker());
    ASSERT_TRUE(station->Ready());
    EXPECT_TRUE(SentEachOnce(*station, {"300001", "300002", "300003"}));
}

// mosquitto restarted: the station's session (kept on disk) holds what is published as soon as
// the broker is back, before the station has found it again.
TEST_F(ServeMqtt, ARestartedBrokerLosesNothing) {
    auto broker = StartBroker();
    const auto station = StartStation("west", Broker());
    ASSERT_TRUE(station->Ready());
    ASSERT_TRUE(Subscribed("west"));
    Publish("tonkarel/calls", Payload("400001"));
    EXPECT_TRUE(station->Until([&] { return SentFromBroker(*station).contains("400001"); }));
    broker->Stop();
    std::this_thread::sleep_for(3s);
    broker->Start();
    Publish("tonkarel/calls", Payload("400002"));
    Publish("tonkarel/west/calls", Payload("400003"));
    EXPECT_TRUE(SentEachOnce(*station, {"400001", "400002", "400003"}));
}

// Any station pages the others through the broker; 201 means the broker has the call.
TEST_F(ServeMqtt, AStationPagesTheNetworkOrNamedStationsThroughTheBroker) {
    auto broker = StartBroker();
    const auto north = StartStation("north", Broker());
    const auto south = StartStation("south", Broker());
    ASSERT_TRUE(north->Ready() && south->Ready());
    ASSERT_TRUE(Subscribed("north") && Subscribed("south"));
    EXPECT_EQ(north->Get("/api/status")["broker"], true);

    const auto everyone = north->Post("/api/calls", R"({"call":"700001","network":true})");
    EXPECT_EQ(everyone["http_status"], 201) << everyone;
    EXPECT_EQ(everyone["published"], nlohmann::json::array({"tonkarel/calls"}));
    const auto named = north->Post("/api/calls", R"({"call":"700002","stations":["south"],"id":"s1"})");
    EXPECT_EQ(named["http_status"], 201) << named;
    EXPECT_EQ(named["id"], "s1");
    EXPECT_EQ(north->Post("/api/calls", R"({"call":"700003","stations":["a/b"]})")["http_status"], 400);
    EXPECT_TRUE(SentEachOnce(*north, {"700001"}));
    EXPECT_TRUE(SentEachOnce(*south, {"700001", "700002"}));
    EXPECT_TRUE(north->History().size() == 1) << "nothing queued here but what came through the broker";

    broker->Stop();
    const auto unanswered = north->Post("/api/calls", R"({"call":"700004","network":true})");
    EXPECT_EQ(unanswered["http_status"], 503) << unanswered;
    EXPECT_TRUE(unanswered.contains("id")) << "to retry with";
}

// A call with an instant goes on air then, not as soon as it can; one whose instant has passed
// goes at once and is logged late, or is refused when it asks to be. In sync mode a page carries
// an instant of its own, that far ahead.
TEST_F(ServeMqtt, CallsWithAnInstantGoOnAirThenOrAsTheyAskWhenLate) {
    std::ofstream(sound_->Home() / ".config" / "tonkarel" / "tonkarel.conf", std::ios::app) << "sync = 3\n";
    const auto broker = StartBroker();
    const auto station = StartStation("timed", Broker());
    ASSERT_TRUE(station->Ready());
    ASSERT_TRUE(Subscribed("timed"));
    const auto posted = std::chrono::system_clock::now();
    const auto paged = station->Post("/api/calls", R"({"call":"810001","network":true})");
    ASSERT_EQ(paged["http_status"], 201) << paged;
    ASSERT_TRUE(paged.contains("at")) << paged;
    EXPECT_EQ(station->Post("/api/calls", R"({"call":"810002","at":"2020-01-01T00:00:00Z"})")["http_status"], 201);
    EXPECT_EQ(
        station->Post("/api/calls", R"({"call":"810003","at":"2020-01-01T00:00:00Z","late":"refuse"})")["http_status"],
        201);
    // On air (the buffer holding its first sample began to play) no earlier than a buffer before
    // its instant, three seconds after the page; without its instant it would be on air within
    // about a second.
    std::optional<std::chrono::system_clock::time_point> onAir;
    ASSERT_TRUE(station->Until(
        [&] {
            for (const auto& [id, entry] : station->History())
                if (entry["call"] == "810001" && !entry["on_air"].is_null()) return true;
            return false;
        },
        10s));
    onAir = std::chrono::system_clock::now();
    EXPECT_GT(*onAir - posted, 2600ms) << "on air before its instant";
    EXPECT_LT(*onAir - posted, 5s);
    EXPECT_TRUE(SentEachOnce(*station, {"810001"})) << "the page came back through the broker";
    for (const auto& [id, entry] : station->History()) {
        if (entry["call"] == "810002") {
            EXPECT_EQ(entry["result"], "done") << entry;
        }
        if (entry["call"] == "810003") {
            EXPECT_NE(entry["result"], "done") << "refused, not sent: " << entry;
        }
    }
    station->Program().Signal(SIGTERM);
    const TProgramRun run = station->Program().Wait();
    EXPECT_NE(run.Stderr.find("810002 missed its instant by"), std::string::npos) << run.Stderr;
    EXPECT_NE(run.Stderr.find("; sent at once"), std::string::npos) << run.Stderr;
    EXPECT_NE(run.Stderr.find("810003 missed its instant by"), std::string::npos) << run.Stderr;
    EXPECT_NE(run.Stderr.find("; refused"), std::string::npos) << run.Stderr;
}

TEST_F(ServeMqtt, AStationWithoutABrokerRefusesToPageOthers) {
    TStationProcess alone(Directory("alone"));
    ASSERT_TRUE(alone.Ready());
    EXPECT_EQ(alone.Get("/api/status")["broker"], false);
    const auto answer = alone.Post("/api/calls", R"({"call":"123456","network":true})");
    EXPECT_EQ(answer["http_status"], 400);
    EXPECT_EQ(answer["error"], "this station has no MQTT broker");
}

}  // namespace
}  // namespace tonkarel::cli::test
