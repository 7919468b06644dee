#pragma once
// What the MQTT tests share: a scratch home with a private sound server, stations started as real
// processes on a broker, and the count of how often each call went on air.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MqttBrokers.h"
#include "SoundServerHome.h"
#include "StationProcess.h"

namespace tonkarel::cli::test {

class ServeMqttStations : public ::testing::Test {
protected:
    // The stations' keepalive: short, so that a broker counts a frozen station as gone within
    // seconds (one and a half keepalives) instead of 45.
    static constexpr int KeepAliveSeconds = 5;

    void SetUp() override {
        sound_ = std::make_unique<TSoundServerHome>();
        WriteStationSettings(sound_->Home());
        std::ofstream(sound_->Home() / ".config" / "tonkarel" / "tonkarel.conf", std::ios::app)
            << "mqttkeepalive = " << KeepAliveSeconds << "\n";
    }

    std::filesystem::path Directory(const std::string& name) {
        const std::filesystem::path directory = sound_->Home() / name;
        std::filesystem::create_directories(directory);
        return directory;
    }

    // A station on the brokers (HOST:PORT[,...]) with its own folder, so that a station started
    // again under the same name finds its database.
    std::unique_ptr<TStationProcess> StartStation(const std::string& name, const std::string& brokers) {
        return std::make_unique<TStationProcess>(Directory(name),
                                                 std::vector<std::string>{"--mqtt", brokers, "--station", name});
    }

    // How often each call went on air, and was heard whole, from the broker.
    static std::map<std::string, int> SentFromBroker(TStationProcess& station) {
        std::map<std::string, int> sent;
        for (const auto& [id, entry] : station.History())
            if (entry["result"] == "done" && entry["source"] == "mqtt") ++sent[entry["call"].get<std::string>()];
        return sent;
    }

    // Waits until every call was sent and nothing waits any more, then says whether each was sent
    // exactly once (and nothing else was sent).
    static ::testing::AssertionResult SentEachOnce(TStationProcess& station, const std::vector<std::string>& calls,
                                                   std::chrono::seconds timeout = std::chrono::seconds(40)) {
        const auto allSent = [&] {
            const auto sent = SentFromBroker(station);
            for (const std::string& call : calls)
                if (!sent.contains(call)) return false;
            const auto status = station.Get("/api/status");
            return status.is_object() && status["waiting"] == 0 && status["on_air"].is_null();
        };
        station.Until(allSent, timeout);
        std::map<std::string, int> expected;
        for (const std::string& call : calls) expected[call] = 1;
        const auto sent = SentFromBroker(station);
        if (sent == expected) return ::testing::AssertionSuccess();
        std::string account;
        for (const auto& [call, times] : sent) account += " " + call + "x" + std::to_string(times);
        return ::testing::AssertionFailure()
               << "sent:" << (account.empty() ? " nothing" : account) << " of " << calls.size() << " calls";
    }

    // A call with an id, as a network publishes it.
    static std::string Payload(const std::string& call) {
        return R"({"call":")" + call + R"(","id":"call-)" + call + R"("})";
    }

    std::unique_ptr<TSoundServerHome> sound_;
};

}  // namespace tonkarel::cli::test
