#pragma once
// Brokers of the tests' own, on loopback ports, each started as a process and stopped by its PID:
// a mosquitto that keeps its sessions on disk, and a three-node nats-server cluster whose MQTT
// sessions live in JetStream, replicated to every node. The tests talk to them with mosquitto_pub
// and mosquitto_sub, in MQTT 3.1.1, which both speak.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "RunProgram.h"

namespace tonkarel::cli::test {

// Whether something takes TCP connections on the loopback port.
bool Accepts(int port);

// Publishes at QoS 1 to the broker on the port; false when it did not take it (after `attempts`
// tries a quarter of a second apart: a cluster that is electing refuses for a while).
bool PublishTo(int port, const std::string& topic, const std::string& payload, int attempts = 1);
// The messages of the topic filter ("TOPIC PAYLOAD" lines), up to `count`, within `seconds`.
std::string ReadMessages(int port, const std::string& filter, int count, int seconds);

// mosquitto with persistence on, its database in `directory`; it can be stopped and started again
// on the same port with what it had kept.
class TMosquitto {
public:
    // `secured`: lines of configuration for the listener (TLS files, a password file); anonymous
    // clients are refused then.
    TMosquitto(const std::filesystem::path& directory, int port, const std::string& secured = "");
    ~TMosquitto();
    TMosquitto(const TMosquitto&) = delete;
    TMosquitto& operator=(const TMosquitto&) = delete;

    void Start();
    // SIGTERM: mosquitto writes its sessions to disk on the way out.
    void Stop();
    int Port() const { return port_; }
    bool Running() const { return Accepts(port_); }

private:
    std::filesystem::path directory_;
    int port_;
    std::unique_ptr<TRunningProgram> program_;
};

// Three nats-server nodes in one cluster on loopback ports, with JetStream and MQTT.
class TNatsCluster {
public:
    static constexpr int Nodes = 3;
    explicit TNatsCluster(const std::filesystem::path& directory);
    ~TNatsCluster();
    TNatsCluster(const TNatsCluster&) = delete;
    TNatsCluster& operator=(const TNatsCluster&) = delete;

    // Whether every node takes MQTT connections and the cluster has its JetStream leader.
    bool Ready();
    int MqttPort(int node) const { return mqttPorts_.at(static_cast<std::size_t>(node)); }
    // "127.0.0.1:P1,127.0.0.1:P2,..." beginning with `first`, for --mqtt.
    std::string Addresses(int first) const;
    // SIGKILL, as a node that dies.
    void Kill(int node);

private:
    std::filesystem::path directory_;
    std::vector<int> mqttPorts_;
    std::vector<std::unique_ptr<TRunningProgram>> nodes_;
};

}  // namespace tonkarel::cli::test
