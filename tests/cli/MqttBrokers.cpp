/*
 * Runs real MQTT brokers as child processes on loopback ports and talks to them through
 * mosquitto's command-line clients. Each constructor writes its configuration before launching,
 * since the broker reads it at startup. TMosquitto waits for its port while starting, whereas
 * TNatsCluster only launches its nodes and leaves the waiting to Ready, which has to come before
 * the cluster is used. Destructors end what still runs and wait for it to exit.
 */
#include "MqttBrokers.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "LoopbackPort.h"

namespace tonkarel::cli::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> ClientArguments(int port) {
    return {"-V", "mqttv311", "-h", "127.0.0.1", "-p", std::to_string(port)};
}

// Tries 400 times with 25 ms between, so it gives up after about ten seconds.
bool WaitUntilAccepting(int port) {
    for (int attempt = 0; attempt < 400; ++attempt) {
        if (Accepts(port)) return true;
        std::this_thread::sleep_for(25ms);
    }
    return false;
}

}  // namespace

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

bool PublishTo(int port, const std::string& topic, const std::string& payload, int attempts) {
    std::vector<std::string> arguments = ClientArguments(port);
    // With QoS 1 mosquitto_pub waits for the broker's acknowledgement, so exit status 0 means that
    // the message was taken, not merely sent.
    arguments.insert(arguments.end(), {"-q", "1", "-t", topic, "-m", payload});
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Pauses only between tries: 80 attempts make 79 pauses, about 20 seconds besides the runs
        // themselves.
        if (attempt > 0) std::this_thread::sleep_for(250ms);
        if (RunProgram("/usr/bin/mosquitto_pub", arguments, {}).ExitStatus == 0) return true;
    }
    return false;
}

std::string ReadMessages(int port, const std::string& filter, int count, int seconds) {
    std::vector<std::string> arguments = ClientArguments(port);
    // Whichever limit is reached first ends the client, -C by count or -W by time. The exit status
    // is not looked at, so a timeout still returns the messages that came.
    arguments.insert(arguments.end(), {"-t", filter, "-v", "-C", std::to_string(count), "-W", std::to_string(seconds)});
    return RunProgram("/usr/bin/mosquitto_sub", arguments, {}).Stdout;
}

TMosquitto::TMosquitto(const fs::path& directory, int port, const std::string& secured)
    : directory_(directory), port_(port) {
    fs::create_directories(directory_);
    // The stream is a temporary, so the file is closed and complete before Start launches the
    // broker. `secured` goes in as it stands and must end with a newline, because another line may
    // follow. Started as root, mosquitto would otherwise switch to a user of its own, hence the
    // user line.
    std::ofstream(directory_ / "mosquitto.conf")
        << "listener " << port_ << " 127.0.0.1\nallow_anonymous " << (secured.empty() ? "true" : "false")
        << "\npersistence true\npersistence_location " << (directory_ / "").string() << "\n"
        << secured << (::geteuid() == 0 ? "user root\n" : "");
    Start();
}

TMosquitto::~TMosquitto() { Stop(); }

// Uses the configuration file and directory again on every call, so a start after Stop finds the
// stored sessions.
void TMosquitto::Start() {
    TRunOptions options;
    options.WorkingDirectory = directory_;
    program_ = std::make_unique<TRunningProgram>(
        "/usr/sbin/mosquitto", std::vector<std::string>{"-c", (directory_ / "mosquitto.conf").string()}, options);
    WaitUntilAccepting(port_);
}

void TMosquitto::Stop() {
    // Lets the destructor run after a test has already stopped the broker.
    if (!program_) return;
    program_->Signal(SIGTERM);
    // Waiting for the exit means the database is written and the port released before a following
    // Start.
    program_->Wait();
    program_.reset();
}

TNatsCluster::TNatsCluster(const fs::path& directory) : directory_(directory) {
    // All ports are chosen before any file is written, because every node's configuration lists
    // the routes of all three.
    std::vector<int> clientPorts, routePorts;
    for (int node = 0; node < Nodes; ++node) {
        clientPorts.push_back(FreeLoopbackPort());
        routePorts.push_back(FreeLoopbackPort());
        mqttPorts_.push_back(FreeLoopbackPort());
    }
    std::string routes;
    for (int port : routePorts)
        routes += (routes.empty() ? "" : ", ") + ("nats-route://127.0.0.1:" + std::to_string(port));
    for (int node = 0; node < Nodes; ++node) {
        const auto at = static_cast<std::size_t>(node);
        const fs::path store = directory_ / ("node" + std::to_string(node));
        fs::create_directories(store);
        const fs::path configuration = directory_ / ("node" + std::to_string(node) + ".conf");
        std::ofstream(configuration) << "server_name: node" << node << "\nlisten: 127.0.0.1:" << clientPorts[at]
                                     << "\njetstream { store_dir: \"" << store.string() << "\" }\n"
                                     << "cluster {\n  name: tonkarel\n  listen: 127.0.0.1:" << routePorts[at]
                                     << "\n  routes: [ " << routes << " ]\n}\n"
                                     << "mqtt { listen: 127.0.0.1:" << mqttPorts_[at] << " }\n";
        TRunOptions options;
        options.WorkingDirectory = directory_;
        nodes_.push_back(std::make_unique<TRunningProgram>(
            "/usr/sbin/nats-server", std::vector<std::string>{"-c", configuration.string()}, options));
    }
}

TNatsCluster::~TNatsCluster() {
    // A node that was killed is null here and is passed over.
    for (auto& node : nodes_)
        if (node) {
            node->Signal(SIGTERM);
            node->Wait();
        }
}

bool TNatsCluster::Ready() {
    for (int port : mqttPorts_)
        if (!WaitUntilAccepting(port)) return false;
    // MQTT needs the JetStream leader: a publish goes through once the cluster has one.
    return PublishTo(mqttPorts_[0], "tonkarel/ready", "1", 80);
}

// Goes round the ring from `first`: 1 gives the addresses of nodes 1, 2 and 0.
std::string TNatsCluster::Addresses(int first) const {
    std::string addresses;
    for (int step = 0; step < Nodes; ++step)
        addresses += (step ? "," : "") + ("127.0.0.1:" + std::to_string(MqttPort((first + step) % Nodes)));
    return addresses;
}

void TNatsCluster::Kill(int node) {
    auto& program = nodes_.at(static_cast<std::size_t>(node));
    program->Signal(SIGKILL);
    program->Wait();
    // The empty entry marks the node as gone for the destructor; its port stays listed, so
    // Addresses still names it.
    program.reset();
}

}  // namespace tonkarel::cli::test
