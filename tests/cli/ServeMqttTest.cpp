// Stations on an MQTT broker: a mosquitto of the test's own on a free loopback port, stations as
// real processes streaming to the null sink of a private PulseAudio daemon.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "RunProgram.h"
#include "SoundServerHome.h"
#include "StationProcess.h"

namespace tonkarel::cli::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

bool Accepts(int port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

// A broker with a configuration of its own: loopback only, nothing kept on disk.
class TBroker {
public:
    TBroker(const fs::path& directory, int port) : port_(port) {
        const fs::path configuration = directory / "mosquitto.conf";
        std::ofstream(configuration) << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                                     << (::geteuid() == 0 ? "user root\n" : "");
        TRunOptions options;
        options.WorkingDirectory = directory;
        program_ = std::make_unique<TRunningProgram>("/usr/sbin/mosquitto",
                                                     std::vector<std::string>{"-c", configuration.string()}, options);
        for (int attempt = 0; attempt < 200 && !Accepts(port); ++attempt) std::this_thread::sleep_for(25ms);
    }
    ~TBroker() {
        program_->Signal(SIGTERM);
        program_->Wait();
    }
    bool Running() const { return Accepts(port_); }
    void Publish(const std::string& topic, const std::string& payload) const {
        const TProgramRun run =
            RunProgram("/usr/bin/mosquitto_pub",
                       {"-h", "127.0.0.1", "-p", std::to_string(port_), "-q", "1", "-t", topic, "-m", payload}, {});
        EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    }
    // The retained messages of the topic filter, up to `count`, waiting at most `seconds`.
    std::string Retained(const std::string& filter, int count, int seconds) const {
        return RunProgram("/usr/bin/mosquitto_sub",
                          {"-h", "127.0.0.1", "-p", std::to_string(port_), "-t", filter, "-v", "-C",
                           std::to_string(count), "-W", std::to_string(seconds)},
                          {})
            .Stdout;
    }

private:
    int port_;
    std::unique_ptr<TRunningProgram> program_;
};

class ServeMqtt : public ::testing::Test {
protected:
    void SetUp() override {
        sound_ = std::make_unique<TSoundServerHome>();
        WriteStationSettings(sound_->Home());
        brokerPort_ = FreeLoopbackPort();
    }

    fs::path Directory(const std::string& name) {
        const fs::path directory = sound_->Home() / name;
        fs::create_directories(directory);
        return directory;
    }

    std::vector<std::string> MqttOptions(const std::string& station) const {
        return {"--mqtt", "127.0.0.1:" + std::to_string(brokerPort_), "--station", station};
    }

    static bool Sent(TStationProcess& station, const std::string& call, const std::string& source) {
        for (const auto& [id, entry] : station.History())
            if (entry["call"] == call && entry["result"] == "done" && entry["source"] == source) return true;
        return false;
    }

    std::unique_ptr<TSoundServerHome> sound_;
    int brokerPort_ = 0;
};

TEST_F(ServeMqtt, ThreeStationsEachSendACallPublishedOnce) {
    TBroker broker(Directory("broker"), brokerPort_);
    ASSERT_TRUE(broker.Running());
    std::vector<std::unique_ptr<TStationProcess>> stations;
    for (const char* name : {"north", "east", "west"}) {
        stations.push_back(std::make_unique<TStationProcess>(Directory(name), MqttOptions(name)));
        ASSERT_TRUE(stations.back()->Ready()) << stations.back()->Program().Wait().Stderr;
    }
    // Each says it is there with a retained status once it has subscribed.
    const std::string statuses = broker.Retained("tonkarel/+/status", 3, 10);
    for (const char* name : {"north", "east", "west"})
        ASSERT_NE(statuses.find(std::string("tonkarel/") + name + "/status {"), std::string::npos) << statuses;

    broker.Publish("tonkarel/calls", "246810");
    broker.Publish("tonkarel/east/calls", R"({"call":"135790"})");
    for (auto& station : stations)
        EXPECT_TRUE(station->Until([&] { return Sent(*station, "246810", "mqtt"); })) << station->Get("/api/history");
    EXPECT_TRUE(stations[1]->Until([&] { return Sent(*stations[1], "135790", "mqtt"); }));
    EXPECT_EQ(stations[0]->History().size(), 1u) << "a call for east only is not sent by north";
    EXPECT_EQ(stations[2]->History().size(), 1u);
}

TEST_F(ServeMqtt, BadPayloadsAreLoggedAndDropped) {
    TBroker broker(Directory("broker"), brokerPort_);
    TStationProcess station(Directory("station"), MqttOptions("solo"));
    ASSERT_TRUE(station.Ready());
    ASSERT_NE(broker.Retained("tonkarel/solo/status", 1, 10), "");
    for (const char* bad : {"12345", "hello", R"({"call":"123456","x":1})", R"({"contact":"Nobody"})", "{"})
        broker.Publish("tonkarel/solo/calls", bad);
    broker.Publish("tonkarel/solo/calls", "777777");
    EXPECT_TRUE(station.Until([&] { return Sent(station, "777777", "mqtt"); }));
    EXPECT_EQ(station.History().size(), 1u) << station.Get("/api/history");
    station.Program().Signal(SIGTERM);
    const TProgramRun run = station.Program().Wait();
    EXPECT_EQ(run.ExitStatus, 0);
    std::size_t dropped = 0;
    for (std::size_t at = run.Stderr.find("dropped"); at != std::string::npos; at = run.Stderr.find("dropped", at + 1))
        ++dropped;
    EXPECT_EQ(dropped, 5u) << run.Stderr;
}

TEST_F(ServeMqtt, ABrokerThatComesLateIsReachedAndHttpWorksMeanwhile) {
    TStationProcess station(Directory("station"), MqttOptions("late"));
    ASSERT_TRUE(station.Ready()) << station.Program().Wait().Stderr;
    EXPECT_EQ(station.Post("/api/calls", R"({"call":"112233"})")["http_status"], 201);
    EXPECT_TRUE(station.Until([&] { return Sent(station, "112233", "http"); }));
    {
        TBroker broker(Directory("broker"), brokerPort_);
        ASSERT_NE(broker.Retained("tonkarel/late/status", 1, 20), "") << "no status after the broker came";
        broker.Publish("tonkarel/calls", "332211");
        EXPECT_TRUE(station.Until([&] { return Sent(station, "332211", "mqtt"); }));
    }
    // The broker goes away and comes back: the station finds it again.
    EXPECT_EQ(station.Post("/api/calls", R"({"call":"445566"})")["http_status"], 201);
    TBroker again(Directory("broker-again"), brokerPort_);
    ASSERT_NE(again.Retained("tonkarel/late/status", 1, 20), "") << "no status after the broker came back";
    again.Publish("tonkarel/calls", "665544");
    EXPECT_TRUE(station.Until([&] { return Sent(station, "665544", "mqtt") && Sent(station, "445566", "http"); }));
}

}  // namespace
}  // namespace tonkarel::cli::test
