/*
 * Builds the MQTT link's settings from text values, or returns one line saying what is wrong. The
 * broker list is parsed first and its problem passed on unchanged; the other values are then
 * copied, and the rules that tie several of them together are tested last, on the filled
 * structure.
 */
#include "station/MqttLinkSettings.h"

#include <arpa/inet.h>

#include <algorithm>

#include "settings/ValueChecks.h"
#include "signal/CallNumber.h"

namespace tonkarel::station {
namespace {

// Judges by the text alone, without a name lookup: any other host name counts as remote, even if
// it resolves to this machine.
bool OnThisHost(const std::string& host) {
    if (host == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

std::variant<std::vector<TBrokerAddress>, std::string> ParseBrokerAddresses(std::string_view text) {
    std::vector<TBrokerAddress> brokers;
    // The "<=" lets an empty text or a trailing comma yield one empty item, which is refused
    // below. After the last item start is size + 1, which ends the loop.
    for (std::size_t start = 0; start <= text.size();) {
        const auto comma = std::min(text.find(',', start), text.size());
        const std::string_view item = text.substr(start, comma - start);
        // The last colon separates the port, so "[::1]:1883" splits into "[::1]" and 1883, and the
        // brackets then come off.
        const auto colon = item.rfind(':');
        std::string_view host = colon == std::string_view::npos ? std::string_view{} : item.substr(0, colon);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        const auto port =
            colon == std::string_view::npos ? std::nullopt : settings::WholeNumberValue(item.substr(colon + 1));
        const bool blank = std::any_of(host.begin(), host.end(),
                                       [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; });
        if (host.empty() || blank || !port || *port > 65535)
            return "bad MQTT broker " + signal::QuotedEntry(item) + ": must be HOST:PORT, such as 127.0.0.1:1883";
        brokers.push_back({std::string(host), static_cast<int>(*port)});
        start = comma + 1;
    }
    return brokers;
}

std::variant<TMqttSettings, std::string> MqttSettingsFrom(const settings::TSettings& loaded, std::string station) {
    auto brokers = ParseBrokerAddresses(loaded.Value("mqtt"));
    if (auto* problem = std::get_if<std::string>(&brokers)) return *problem;
    TMqttSettings mqtt;
    mqtt.Brokers = std::get<std::vector<TBrokerAddress>>(std::move(brokers));
    mqtt.Station = std::move(station);
    mqtt.User = loaded.Value("mqttuser");
    mqtt.Password = loaded.Value("mqttpassword");
    mqtt.CaFile = loaded.Value("mqttca");
    mqtt.CertFile = loaded.Value("mqttcert");
    mqtt.KeyFile = loaded.Value("mqttkey");
    mqtt.KeepAliveSeconds = static_cast<int>(settings::WholeNumberValue(loaded.Value("mqttkeepalive")).value_or(30));
    mqtt.SyncSeconds = static_cast<int>(settings::WholeNumberValue(loaded.Value("sync")).value_or(0));
    if (!mqtt.Password.empty() && mqtt.User.empty()) return "mqttpassword is set but mqttuser is not";
    // The two differ in emptiness exactly when one is set without the other.
    if (mqtt.CertFile.empty() != mqtt.KeyFile.empty()) return "mqttcert and mqttkey go together: set both or neither";
    if (!mqtt.CertFile.empty() && mqtt.CaFile.empty())
        return "a client certificate (mqttcert) is sent only over TLS: set mqttca too";
    // The link may try each broker in the list, so a single remote one is enough to refuse the
    // password without TLS.
    if (!mqtt.Password.empty() && mqtt.CaFile.empty())
        for (const TBrokerAddress& broker : mqtt.Brokers)
            if (!OnThisHost(broker.Host))
                return "the MQTT password would cross the network in clear to " + broker.Host +
                       ": set mqttca for TLS, or use a broker on this host";
    return mqtt;
}

}  // namespace tonkarel::station
