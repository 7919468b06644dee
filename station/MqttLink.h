#pragma once
// The station on an MQTT broker: calls from `tonkarel/calls` (every station) and
// `tonkarel/NAME/calls` (this one), the status retained on `tonkarel/NAME/status`, the events on
// `tonkarel/NAME/events`.
//
// The session outlives the connection: a stable client id (`tonkarel-NAME`), no clean session and
// subscriptions at QoS 1, so the broker keeps what is published while the station is away and
// hands it over when it is back; a call delivered twice is sent once (the station keeps its "id").
// The link's
// own thread drives libmosquitto: it tries the brokers in turn with a short, growing pause (at
// once when the network changes), and what it receives goes to the logic thread through the
// inbox. A payload that is not a call is logged and dropped. Stopping publishes the status
// "offline", retained, before disconnecting; the last will says the same should the station die.

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace tonkarel::station {

class TLogicInbox;
class TStation;
struct TApiAnswer;
struct TNetworkPage;

struct TBrokerAddress {
    std::string Host;
    int Port = 1883;
};

struct TMqttSettings {
    std::vector<TBrokerAddress> Brokers;  // tried in turn
    std::string Station;                  // the NAME of the topics
    std::string User;                     // empty: no login
    std::string Password;                 // never logged
    std::string CaFile;                   // set: TLS, the broker checked against this CA
    std::string CertFile;                 // with KeyFile: the station's client certificate
    std::string KeyFile;
    int KeepAliveSeconds = 30;
    int SyncSeconds = 0;  // a call published to other stations goes on air this far ahead
};

// Why a name cannot stand in a topic (empty, or holding '/', '+', '#' or a control character).
std::optional<std::string> TopicNameProblem(std::string_view name);

class TMqttLink {
public:
    // `station` is only ever used by jobs that run on the logic thread.
    TMqttLink(TLogicInbox& inbox, TStation& station, TMqttSettings settings);
    ~TMqttLink();
    TMqttLink(const TMqttLink&) = delete;
    TMqttLink& operator=(const TMqttLink&) = delete;

    // Starts connecting; a broker that is not there yet is tried again and again. Throws
    // std::runtime_error when the client cannot be set up at all (a TLS file it cannot use).
    void Start();
    // Publishes the status "offline", disconnects and waits for the link's thread.
    void Stop();

    // Any thread.
    void PublishEvent(std::string_view name, const nlohmann::json& data);
    void PublishStatus(const nlohmann::json& status);
    // Publishes at QoS 1 and waits until the broker has acknowledged it; false when the broker is
    // not connected or did not acknowledge within `timeout`.
    bool PublishAcknowledged(const std::string& topic, const std::string& payload, std::chrono::milliseconds timeout);
    // A call for other stations (see MqttLinkNetworkPage.h), published to each of its topics: 201
    // once the broker has acknowledged every one, else 503 (retrying with the same id is safe).
    TApiAnswer Page(const TNetworkPage& page);
    const std::string& Station() const { return settings_.Station; }

private:
    static void OnConnect(mosquitto* client, void* self, int result);
    static void OnDisconnect(mosquitto* client, void* self, int result);
    static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message);
    static void OnPublish(mosquitto* client, void* self, int messageId);
    void Take(std::string topic, std::string payload);
    void Publish(const std::string& topic, const std::string& payload, bool retain);
    void Run();
    void WaitBeforeRetry(std::chrono::milliseconds pause);
    void SayOffline();
    std::string StatusTopic() const { return "tonkarel/" + settings_.Station + "/status"; }

    TLogicInbox& inbox_;
    TStation& station_;
    TMqttSettings settings_;
    mosquitto* client_ = nullptr;
    std::thread thread_;
    int wake_ = -1;  // an eventfd that ends the thread's pause
    std::atomic<bool> stop_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> refusalTold_{false};
    bool started_ = false;
    // The messages published at QoS 1 whose acknowledgement someone waits for, by message id.
    std::mutex acknowledgedLock_;
    std::condition_variable acknowledgedChanged_;
    std::map<int, bool> acknowledged_;
};

}  // namespace tonkarel::station
