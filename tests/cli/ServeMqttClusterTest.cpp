// Stations on a three-node nats-server cluster of the test's own (JetStream keeps the MQTT
// sessions, replicated to every node): each station starts on a node of its own and knows the
// others; a node that dies moves its stations to the next, and no call is lost.

#include <chrono>
#include <string>
#include <thread>

#include "ServeMqttStations.h"

namespace tonkarel::cli::test {
namespace {

using namespace std::chrono_literals;

class ServeMqttCluster : public ServeMqttStations {
protected:
    void SetUp() override {
        ServeMqttStations::SetUp();
        cluster_ = std::make_unique<TNatsCluster>(Directory("cluster"));
        ASSERT_TRUE(cluster_->Ready()) << "the cluster did not come up";
    }
    void TearDown() override {
        stations_.clear();
        cluster_.reset();
    }
    // Stations "node0" to "node2", each first on the node of its number.
    void StartStations() {
        for (int node = 0; node < TNatsCluster::Nodes; ++node) {
            stations_.push_back(StartStation("node" + std::to_string(node), cluster_->Addresses(node)));
            ASSERT_TRUE(stations_.back()->Ready()) << stations_.back()->Program().Wait().Stderr;
        }
        for (int node = 0; node < TNatsCluster::Nodes; ++node)
            ASSERT_TRUE(Subscribed(node)) << "node" << node << " has no status";
    }
    bool Subscribed(int station) const {
        const std::string topic = "tonkarel/node" + std::to_string(station) + "/status";
        for (int attempt = 0; attempt < 40; ++attempt) {
            if (!ReadMessages(cluster_->MqttPort(0), topic, 1, 2).empty()) return true;
            std::this_thread::sleep_for(250ms);
        }
        return false;
    }

    std::unique_ptr<TNatsCluster> cluster_;
    std::vector<std::unique_ptr<TStationProcess>> stations_;
};

TEST_F(ServeMqttCluster, StationsOnDifferentNodesEachSendACallPublishedOnce) {
    StartStations();
    ASSERT_TRUE(PublishTo(cluster_->MqttPort(1), "tonkarel/calls", Payload("500001")));
    ASSERT_TRUE(PublishTo(cluster_->MqttPort(2), "tonkarel/node0/calls", Payload("500002")));
    EXPECT_TRUE(SentEachOnce(*stations_[0], {"500001", "500002"}));
    EXPECT_TRUE(SentEachOnce(*stations_[1], {"500001"}));
    EXPECT_TRUE(SentEachOnce(*stations_[2], {"500001"}));
}

TEST_F(ServeMqttCluster, ANodeKilledLosesNoCall) {
    StartStations();
    ASSERT_TRUE(PublishTo(cluster_->MqttPort(0), "tonkarel/calls", Payload("600001")));
    for (auto& station : stations_)
        EXPECT_TRUE(station->Until([&] { return SentFromBroker(*station).contains("600001"); }));
    // node1's station moves on to node2; the cluster elects new leaders meanwhile and may refuse
    // publishes for a while, so they are tried until taken.
    cluster_->Kill(1);
    ASSERT_TRUE(PublishTo(cluster_->MqttPort(2), "tonkarel/calls", Payload("600002"), 120));
    ASSERT_TRUE(PublishTo(cluster_->MqttPort(0), "tonkarel/node1/calls", Payload("600003"), 120));
    EXPECT_TRUE(SentEachOnce(*stations_[0], {"600001", "600002"}, 60s));
    EXPECT_TRUE(SentEachOnce(*stations_[1], {"600001", "600002", "600003"}, 60s));
    EXPECT_TRUE(SentEachOnce(*stations_[2], {"600001", "600002"}, 60s));
}

}  // namespace
}  // namespace tonkarel::cli::test
