/*
 * Keeps a connection to one of several MQTT brokers on a thread of its own and carries calls,
 * events and status over it. Start sets up the client and the thread; Run connects, drives the
 * library's loop and moves on to another broker after a failed attempt, until Stop sets its flag.
 * The callbacks run inside that loop: incoming calls are posted to the logic thread, and
 * acknowledgements are noted in acknowledged_, where PublishAcknowledged waits for them on other
 * threads. connected_ links the two sides: the callbacks set it, and publishers give up at once
 * while it is false.
 */
#include "station/MqttLink.h"

#include <mosquitto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "signal/CallNumber.h"
#include "station/ApiRequests.h"
#include "station/CallInstant.h"
#include "station/LogicInbox.h"
#include "station/MqttLinkNetworkPage.h"
#include "station/MqttLinkNetworkWatch.h"
#include "station/MqttLinkPause.h"
#include "station/Station.h"
#include "station/StationLog.h"

namespace tonkarel::station {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// OnMessage's log line spells this limit out as 64 KiB, so the two change together.
constexpr std::size_t MaxPayloadBytes = 64 * 1024;
// How long one turn of the network loop waits for traffic; a stop is seen within it.
constexpr int LoopMilliseconds = 50;
// A broker that takes the connection but does not answer it within this is given up for the next.
constexpr milliseconds ConnectTimeout(3000);
// At a clean stop: how long the status "offline" may take to be acknowledged, and the goodbye.
constexpr milliseconds OfflineTimeout(2000);
constexpr milliseconds DisconnectTimeout(1000);
// How long a call for other stations may wait for the broker's acknowledgement.
constexpr milliseconds PageTimeout(5000);

// The library wants this before any other call to it, and its initialisation is not meant to run
// on two threads at once.
void InitialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

std::string Text(const nlohmann::json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// An IPv6 host is put in brackets to set its colons apart from the port's: "::1" with port 1883
// gives "[::1]:1883".
std::string AddressText(const TBrokerAddress& broker) {
    const bool v6 = broker.Host.find(':') != std::string::npos;
    return (v6 ? "[" + broker.Host + "]" : broker.Host) + ":" + std::to_string(broker.Port);
}

// The library takes null for "not set". The pointer is good only as long as `text` lives
// unchanged.
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

std::optional<std::string> TopicNameProblem(std::string_view name) {
    if (name.empty()) return "a station name must not be empty";
    // The name becomes one level of a topic: a '/' would add a level, and '+' and '#' are MQTT's
    // wildcards. The cast matters where char is signed: the bytes of "é" would be negative there,
    // count as below 0x20 and be refused.
    for (char c : name)
        if (c == '/' || c == '+' || c == '#' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return "a station name must not hold '/', '+', '#' or control characters";
    return std::nullopt;
}

TMqttLink::TMqttLink(TLogicInbox& inbox, TStation& station, TMqttSettings settings)
    : inbox_(inbox), station_(station), settings_(std::move(settings)) {}

TMqttLink::~TMqttLink() {
    // The thread uses both the client and the descriptor, so it has to be joined before either
    // goes. After a Start that threw, Stop does nothing and what had been set up is freed here.
    Stop();
    mosquitto_destroy(client_);
    if (wake_ >= 0) ::close(wake_);
}

void TMqttLink::Start() {
    if (settings_.Brokers.empty()) throw std::runtime_error("no MQTT broker to connect to");
    InitialiseLibrary();
    // The same id on every start is what lets the broker keep this station's session.
    const std::string id = "tonkarel-" + settings_.Station;
    // `false` asks for a lasting session, in which the broker holds QoS 1 calls while the station
    // is away. `this` comes back to the callbacks as `self`. MQTT allows one connection per client
    // id, so a second station of the same name would push the first off.
    client_ = mosquitto_new(id.c_str(), false, this);
    if (!client_) throw std::runtime_error("cannot set up the MQTT client");
    // Run drives the loop on the link's own thread while others publish; the library has to be
    // told so, as it did not start that thread itself.
    mosquitto_threaded_set(client_, true);
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(client_, &TMqttLink::OnConnect);
    mosquitto_disconnect_callback_set(client_, &TMqttLink::OnDisconnect);
    mosquitto_message_callback_set(client_, &TMqttLink::OnMessage);
    mosquitto_publish_callback_set(client_, &TMqttLink::OnPublish);
    if (!settings_.User.empty() &&
        mosquitto_username_pw_set(client_, settings_.User.c_str(), OrNull(settings_.Password)) != MOSQ_ERR_SUCCESS)
        throw std::runtime_error("cannot set the MQTT user");
    if (!settings_.CaFile.empty()) {
        // With neither certificate nor key, TLS checks the broker against the CA but shows no
        // certificate of the station's. The library refuses one without the other.
        const int result = mosquitto_tls_set(client_, settings_.CaFile.c_str(), nullptr, OrNull(settings_.CertFile),
                                             OrNull(settings_.KeyFile), nullptr);
        if (result != MOSQ_ERR_SUCCESS)
            throw std::runtime_error(std::string("cannot use the MQTT TLS files (CA ") + settings_.CaFile +
                                     (settings_.CertFile.empty() ? "" : ", certificate " + settings_.CertFile) +
                                     "): " + mosquitto_strerror(result));
    }
    // Should the station vanish, the broker tells the others.
    const std::string offline = Text({{"station", settings_.Station}, {"state", "offline"}});
    // The will travels in the connect packet, so it has to be set before the first attempt. It is
    // retained on the same topic as the status and so replaces it for those who subscribe later.
    mosquitto_will_set(client_, StatusTopic().c_str(), static_cast<int>(offline.size()), offline.data(), 1, true);
    // Stop writes to this to end a pause that Run is sitting out in poll.
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) throw std::runtime_error("cannot set up the MQTT link's thread");
    started_ = true;
    thread_ = std::thread([this] { Run(); });
}

// One turn either begins an attempt or drives the open connection for up to 50 ms. The flags below
// tell how far the current attempt has come.
void TMqttLink::Run() {
    TNetworkWatch network;
    TReconnectPause pause;
    // Only counts up and is taken modulo the list: with 3 brokers, 4 means the second. A
    // connection that worked leaves it alone, so the same broker is tried first after a loss.
    std::size_t next = 0;      // the broker of the next attempt
    bool open = false;         // a connection is open or being opened
    bool established = false;  // ... and the broker took it
    bool told = false;         // the broker's absence is logged once per outage
    auto attempted = steady_clock::now();
    // Sleeps out a pause, but wakes early on Stop's write or on news from the network watch. A
    // change in the network starts the pauses over from the first. wake_ is not read empty, as a
    // stop happens once.
    const auto waitFor = [&](milliseconds pauseLength) {
        std::array<pollfd, 2> watched{{{wake_, POLLIN, 0}, {network.Descriptor(), POLLIN, 0}}};
        if (::poll(watched.data(), watched.size(), static_cast<int>(pauseLength.count())) > 0 && network.TakeChanges())
            pause.Reset();
    };
    while (!stop_) {
        if (!open) {
            const TBrokerAddress& broker = settings_.Brokers[next % settings_.Brokers.size()];
            // Success means only that the attempt is under way. Whether the broker takes it is
            // learned from OnConnect, during the loop calls below.
            const int result =
                mosquitto_connect_async(client_, broker.Host.c_str(), broker.Port, settings_.KeepAliveSeconds);
            if (result != MOSQ_ERR_SUCCESS) {
                if (!told)
                    LogLine(TLogLevel::Warning, "MQTT broker " + AddressText(broker) + " not reached (" +
                                                    mosquitto_strerror(result) + "); trying again");
                told = true;
                ++next;
                waitFor(pause.Next());
                continue;
            }
            open = true;
            established = false;
            attempted = steady_clock::now();
        }
        const int result = mosquitto_loop(client_, LoopMilliseconds, 1);
        // `established` outlasts connected_, which OnDisconnect may clear during the very loop
        // call that fails; it tells a lost connection from an attempt that never came up.
        if (connected_) {
            established = true;
            told = false;
            pause.Reset();
        }
        // An attempt begun at 0 ms and still unanswered is given up on the first turn that ends
        // after 3000 ms, so at about 3050. Once the broker has taken the connection this no longer
        // applies.
        const bool gaveUp = !established && steady_clock::now() - attempted > ConnectTimeout;
        if (result == MOSQ_ERR_SUCCESS && !gaveUp) continue;
        // The connection ended, or never came up: after a connection that worked the same broker
        // is tried again at once, else the next one after a pause.
        open = false;
        // The loop can fail without OnDisconnect having run, and publishers go by this flag.
        connected_ = false;
        // No pause, and `next` stays. The new attempt resets `established`, so if that one fails
        // the link does pause and move on.
        if (established) continue;
        if (!told)
            LogLine(TLogLevel::Warning,
                    "MQTT broker " + AddressText(settings_.Brokers[next % settings_.Brokers.size()]) +
                        " not reached (" + (gaveUp ? std::string("no answer") : mosquitto_strerror(result)) +
                        "); trying again");
        told = true;
        ++next;
        waitFor(pause.Next());
    }
    if (connected_) SayOffline();
}

// A clean goodbye makes the broker discard the will, so "offline" has to be published by hand
// first. This runs on the thread that drives the loop, so it must keep looping while it waits; a
// wait on the condition variable would see no acknowledgement arrive.
void TMqttLink::SayOffline() {
    const std::string offline = Text({{"station", settings_.Station}, {"state", "offline"}});
    int id = 0;
    {
        // The entry has to be there before the loop runs again, or OnPublish would find none and
        // ignore the acknowledgement. If publishing fails there is no entry, and the wait below
        // ends at once.
        std::lock_guard guard(acknowledgedLock_);
        if (mosquitto_publish(client_, &id, StatusTopic().c_str(), static_cast<int>(offline.size()), offline.data(), 1,
                              true) == MOSQ_ERR_SUCCESS)
            acknowledged_[id] = false;
    }
    // Ends when done() holds, the time is up or the connection fails; done() is asked first, so
    // nothing is waited for needlessly.
    const auto loopUntil = [this](milliseconds timeout, auto done) {
        for (const auto until = steady_clock::now() + timeout; !done() && steady_clock::now() < until;)
            if (mosquitto_loop(client_, LoopMilliseconds, 1) != MOSQ_ERR_SUCCESS) return;
    };
    loopUntil(OfflineTimeout, [&] {
        std::lock_guard guard(acknowledgedLock_);
        const auto found = acknowledged_.find(id);
        return found == acknowledged_.end() || found->second;
    });
    {
        std::lock_guard guard(acknowledgedLock_);
        acknowledged_.erase(id);
    }
    if (mosquitto_disconnect(client_) == MOSQ_ERR_SUCCESS)
        loopUntil(DisconnectTimeout, [this] { return !connected_.load(); });
    connected_ = false;
}

void TMqttLink::Stop() {
    // The flag is set before the wake-up, so the woken thread finds it. A repeated call returns
    // here, which lets the destructor follow an explicit Stop.
    if (!started_ || stop_.exchange(true)) return;
    const std::uint64_t one = 1;
    if (::write(wake_, &one, sizeof one) < 0) {
        // the thread sees the flag within its loop's turn anyway
    }
    if (thread_.joinable()) thread_.join();
    acknowledgedChanged_.notify_all();
}

void TMqttLink::OnConnect(mosquitto* client, void* self, int result) {
    auto& link = *static_cast<TMqttLink*>(self);
    if (result != 0) {
        // Said once until a connection is taken: the link tries again twice a second.
        if (!link.refusalTold_.exchange(true))
            LogLine(TLogLevel::Warning, std::string("MQTT broker refused the connection: ") +
                                            mosquitto_connack_string(result) + "; trying again");
        return;
    }
    link.refusalTold_ = false;
    // Set before the status is posted, because Publish drops everything while it is false.
    link.connected_ = true;
    LogLine(TLogLevel::Info, "MQTT connected as tonkarel-" + link.settings_.Station);
    // Subscribed anew on each connection, since the next broker in the list may have no session
    // for this station. For a station "A" the topics are "tonkarel/calls" and "tonkarel/A/calls".
    for (const std::string& topic : {std::string("tonkarel/calls"), "tonkarel/" + link.settings_.Station + "/calls"})
        mosquitto_subscribe(client, nullptr, topic.c_str(), 1);
    // The status is read on the logic thread, the only one to use the station. The job holds a
    // reference to the link, which must live until the inbox has run or dropped it.
    link.inbox_.Post([&link] { link.PublishStatus(link.station_.StatusJson()); });
}

void TMqttLink::OnDisconnect(mosquitto*, void* self, int result) {
    auto& link = *static_cast<TMqttLink*>(self);
    // The earlier value limits the message to connections that had been taken; a result of 0 is
    // the station's own goodbye.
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
    // Topic and payload are copied, since the library frees the message once the callback returns.
    // The payload goes by its length, as it has no terminating zero.
    link.Take(topic,
              std::string(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen)));
}

// Called for everything published at QoS 1. Publish keeps no entry in acknowledged_, so its
// acknowledgements end at the lookup.
void TMqttLink::OnPublish(mosquitto*, void* self, int messageId) {
    auto& link = *static_cast<TMqttLink*>(self);
    {
        std::lock_guard guard(link.acknowledgedLock_);
        const auto found = link.acknowledged_.find(messageId);
        if (found == link.acknowledged_.end()) return;
        found->second = true;
    }
    link.acknowledgedChanged_.notify_all();
}

void TMqttLink::Take(std::string topic, std::string payload) {
    auto parsed = ParseCallPayload(payload);
    if (!parsed.Value) {
        LogLine(TLogLevel::Warning, "MQTT payload " + signal::QuotedEntry(payload.substr(0, 80)) + " on " + topic +
                                        " dropped: " + parsed.Error);
        return;
    }
    // A call with an "id" that the station has taken already (the broker delivers at least once)
    // is answered from the station's records and not queued again.
    const bool posted = inbox_.Post([this, topic, request = *parsed.Value] {
        // Nothing goes back to the sender, so a refusal shows only in the log; 201 counts as
        // taken. The reply holds its own copy of the topic, as it may answer after this function
        // has returned.
        station_.QueueCalls(request, "mqtt", TApiReply([topic](TApiAnswer answer) {
                                if (answer.Status != 201)
                                    LogLine(TLogLevel::Warning, "MQTT call on " + topic + " dropped: " +
                                                                    answer.Body.value("error", std::string("refused")));
                            }));
    });
    if (!posted) LogLine(TLogLevel::Warning, "MQTT call on " + topic + " dropped: the station is stopping");
}

void TMqttLink::Publish(const std::string& topic, const std::string& payload, bool retain) {
    // Nothing is kept while the broker is away; the status is published afresh on reconnecting.
    if (!client_ || !connected_) return;
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain);
}

// Not for the link's own thread: its loop brings the acknowledgement, so waiting there could only
// time out.
bool TMqttLink::PublishAcknowledged(const std::string& topic, const std::string& payload, milliseconds timeout) {
    if (!client_ || !connected_ || stop_) return false;
    // Held from publishing until the entry is in the map. OnPublish needs the same lock, so even
    // an acknowledgement that comes at once finds its entry.
    std::unique_lock guard(acknowledgedLock_);
    int id = 0;
    if (mosquitto_publish(client_, &id, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false) !=
        MOSQ_ERR_SUCCESS)
        return false;
    acknowledged_[id] = false;
    // The wait gives up the lock while it sleeps. Several pages may share the condition variable,
    // so each looks at its own id on waking.
    acknowledgedChanged_.wait_for(guard, timeout, [&] { return acknowledged_[id] || stop_; });
    // False does not prove that the call stayed here: the library keeps a QoS 1 message and may
    // still deliver it after the timeout. A repeat therefore needs the same id, as Page's refusal
    // says.
    const bool acknowledged = acknowledged_[id];
    acknowledged_.erase(id);
    return acknowledged;
}

TApiAnswer TMqttLink::Page(const TNetworkPage& page) {
    nlohmann::json call = page.Payload;
    // In step: every station puts it on air at the same instant, far enough ahead for all.
    if (settings_.SyncSeconds > 0 && !call.contains("at")) {
        const auto now = std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch());
        call["at"] = UtcInstantText(now.count() + settings_.SyncSeconds * 1000LL);
    }
    const std::string payload = Text(call);
    nlohmann::json published = nlohmann::json::array();
    // Topics go out in order and the first failure ends the page, with the earlier ones already
    // published. Each may take up to 5 seconds, so three topics can hold the calling thread for
    // about 15.
    for (const std::string& topic : page.Topics) {
        if (!PublishAcknowledged(topic, payload, PageTimeout))
            return {503,
                    {{"error", "the MQTT broker did not take the call; try again with the same id"}, {"id", page.Id}}};
        published.push_back(topic);
    }
    LogLine(TLogLevel::Info, "call " + signal::QuotedEntry(page.Id) + " published to " + published.dump());
    nlohmann::json answer{{"id", page.Id}, {"published", published}};
    // Tells the caller the instant, which may have been chosen here.
    if (call.contains("at")) answer["at"] = call["at"];
    return {201, answer};
}

void TMqttLink::PublishEvent(std::string_view name, const nlohmann::json& data) {
    nlohmann::json event = data;
    // Set after the copy, so it replaces an "event" field in the data. Events are not retained: a
    // later subscriber gets only those still to come.
    event["event"] = std::string(name);
    Publish("tonkarel/" + settings_.Station + "/events", Text(event), false);
}

// Retained, so a new subscriber learns the state at once, and on the will's topic, so it replaces
// an earlier "offline".
void TMqttLink::PublishStatus(const nlohmann::json& status) { Publish(StatusTopic(), Text(status), true); }

}  // namespace tonkarel::station
