#include "station/MqttLink.h"

#include <mosquitto.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>

#include "signal/CallNumber.h"
#include "station/ApiRequests.h"
#include "station/LogicInbox.h"
#include "station/Station.h"
#include "station/StationLog.h"

namespace tonkarel::station {
namespace {

constexpr int KeepAliveSeconds = 30;
constexpr unsigned FirstRetrySeconds = 1;
constexpr unsigned LongestRetrySeconds = 30;
constexpr std::size_t MaxPayloadBytes = 64 * 1024;

void InitialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string Text(const nlohmann::json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::optional<std::string> TopicNameProblem(std::string_view name) {
    if (name.empty()) return "a station name must not be empty";
    for (char c : name)
        if (c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "a station name must not hold '/', '+', '#' or control characters";
    return std::nullopt;
}

TMqttLink::TMqttLink(TLogicInbox& inbox, TStation& station, TMqttSettings settings)
    : inbox_(inbox), station_(station), settings_(std::move(settings)) {}

TMqttLink::~TMqttLink() {
    Stop();
    mosquitto_destroy(client_);
}

void TMqttLink::Start() {
    InitialiseLibrary();
    const std::string id = "tonkarel-" + settings_.Station + "-" + std::to_string(::getpid());
    client_ = mosquitto_new(id.c_str(), true, this);
    if (!client_) throw std::runtime_error("cannot set up the MQTT client");
    mosquitto_connect_callback_set(client_, &TMqttLink::OnConnect);
    mosquitto_disconnect_callback_set(client_, &TMqttLink::OnDisconnect);
    mosquitto_message_callback_set(client_, &TMqttLink::OnMessage);
    mosquitto_reconnect_delay_set(client_, FirstRetrySeconds, LongestRetrySeconds, true);
    // Should the station vanish, the broker tells the others.
    const std::string offline = Text({{"station", settings_.Station}, {"state", "offline"}});
    const std::string statusTopic = "tonkarel/" + settings_.Station + "/status";
    mosquitto_will_set(client_, statusTopic.c_str(), static_cast<int>(offline.size()), offline.data(), 1, true);
    connector_ = std::thread([this] { FirstConnection(); });
}

void TMqttLink::FirstConnection() {
    std::chrono::seconds pause(FirstRetrySeconds);
    bool told = false;
    std::unique_lock guard(lock_);
    while (!stop_) {
        guard.unlock();
        const int result = mosquitto_connect(client_, settings_.Host.c_str(), settings_.Port, KeepAliveSeconds);
        guard.lock();
        if (result == MOSQ_ERR_SUCCESS) {
            if (!stop_ && mosquitto_loop_start(client_) == MOSQ_ERR_SUCCESS)
                looping_ = true;
            else if (!stop_)
                LogLine(TLogLevel::Error, "cannot start the MQTT client's thread");
            return;
        }
        if (!told)
            LogLine(TLogLevel::Warning, "MQTT broker " + settings_.Host + ":" + std::to_string(settings_.Port) +
                                            " not reached (" + mosquitto_strerror(result) + "); trying again");
        told = true;
        stopping_.wait_for(guard, pause, [this] { return stop_; });
        pause = std::min(pause * 2, std::chrono::seconds(LongestRetrySeconds));
    }
}

void TMqttLink::Stop() {
    {
        std::lock_guard guard(lock_);
        if (stop_ || !client_) return;
        stop_ = true;
    }
    stopping_.notify_all();
    if (connector_.joinable()) connector_.join();
    if (looping_) {
        mosquitto_disconnect(client_);
        mosquitto_loop_stop(client_, false);
        looping_ = false;
    }
}

void TMqttLink::OnConnect(mosquitto* client, void* self, int result) {
    auto& link = *static_cast<TMqttLink*>(self);
    if (result != 0) {
        LogLine(TLogLevel::Warning,
                std::string("MQTT broker refused the connection: ") + mosquitto_connack_string(result));
        return;
    }
    link.connected_ = true;
    LogLine(TLogLevel::Info, "MQTT connected to " + link.settings_.Host + ":" + std::to_string(link.settings_.Port));
    for (const std::string& topic : {std::string("tonkarel/calls"), "tonkarel/" + link.settings_.Station + "/calls"})
        mosquitto_subscribe(client, nullptr, topic.c_str(), 1);
    link.inbox_.Post([&link] { link.PublishStatus(link.station_.StatusJson()); });
}

void TMqttLink::OnDisconnect(mosquitto*, void* self, int result) {
    auto& link = *static_cast<TMqttLink*>(self);
    const bool was = link.connected_.exchange(false);
    if (result != 0 && was) LogLine(TLogLevel::Warning, "MQTT connection lost; reconnecting");
}

void TMqttLink::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto& link = *static_cast<TMqttLink*>(self);
    if (!message->topic) return;
    const std::string topic = message->topic;
    if (message->payloadlen < 0 || static_cast<std::size_t>(message->payloadlen) > MaxPayloadBytes) {
        LogLine(TLogLevel::Warning, "MQTT payload on " + topic + " over 64 KiB dropped");
        return;
    }
    link.Take(topic,
              std::string(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen)));
}

void TMqttLink::Take(std::string topic, std::string payload) {
    auto parsed = ParseCallPayload(payload);
    if (!parsed.Value) {
        LogLine(TLogLevel::Warning, "MQTT payload " + signal::QuotedEntry(payload.substr(0, 80)) + " on " + topic +
                                        " dropped: " + parsed.Error);
        return;
    }
    const bool posted = inbox_.Post([this, topic, request = *parsed.Value] {
        const TApiAnswer answer = station_.QueueCalls(request, "mqtt");
        if (answer.Status != 201)
            LogLine(TLogLevel::Warning,
                    "MQTT call on " + topic + " dropped: " + answer.Body.value("error", std::string("refused")));
    });
    if (!posted) LogLine(TLogLevel::Warning, "MQTT call on " + topic + " dropped: the station is stopping");
}

void TMqttLink::Publish(const std::string& topic, const std::string& payload, bool retain) {
    if (!client_) return;
    // Nothing is kept while the broker is away; the status is published afresh on reconnecting.
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain);
}

void TMqttLink::PublishEvent(std::string_view name, const nlohmann::json& data) {
    nlohmann::json event = data;
    event["event"] = std::string(name);
    Publish("tonkarel/" + settings_.Station + "/events", Text(event), false);
}

void TMqttLink::PublishStatus(const nlohmann::json& status) {
    Publish("tonkarel/" + settings_.Station + "/status", Text(status), true);
}

}  // namespace tonkarel::station
