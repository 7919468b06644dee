#pragma once
// The station on an MQTT broker: calls from `tonkarel/calls` (every station) and
// `tonkarel/NAME/calls` (this one), the status retained on `tonkarel/NAME/status`, the events on
// `tonkarel/NAME/events`. libmosquitto runs its own network thread, which reconnects with a
// growing pause when the broker goes away; what it receives goes to the logic thread through the
// inbox. A payload that is not a call is logged and dropped.

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

struct mosquitto;
struct mosquitto_message;

namespace tonkarel::station {

class TLogicInbox;
class TStation;

struct TMqttSettings {
    std::string Host;
    int Port = 1883;
    std::string Station;  // the NAME of the topics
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
    // std::runtime_error only when the client cannot be set up at all.
    void Start();
    // Disconnects and waits for the network thread.
    void Stop();

    // Any thread.
    void PublishEvent(std::string_view name, const nlohmann::json& data);
    void PublishStatus(const nlohmann::json& status);
    bool Connected() const { return connected_; }

private:
    static void OnConnect(mosquitto* client, void* self, int result);
    static void OnDisconnect(mosquitto* client, void* self, int result);
    static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message);
    void Take(std::string topic, std::string payload);
    void Publish(const std::string& topic, const std::string& payload, bool retain);
    void FirstConnection();

    TLogicInbox& inbox_;
    TStation& station_;
    TMqttSettings settings_;
    mosquitto* client_ = nullptr;
    // Until the first connection the link's own thread tries, with a growing pause; from then on
    // libmosquitto's network thread reconnects by itself.
    std::thread connector_;
    std::mutex lock_;
    std::condition_variable stopping_;
    bool stop_ = false;
    bool looping_ = false;
    std::atomic<bool> connected_{false};
};

}  // namespace tonkarel::station
