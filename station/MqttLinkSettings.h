#pragma once
// The MQTT link's settings from the rows of the settings file (mqtt, mqttuser, mqttpassword,
// mqttca, mqttcert, mqttkey, mqttkeepalive), checked together: a password travels only over TLS
// or to a broker on this host, and a client certificate needs its key.

#include <string>
#include <variant>

#include "settings/Settings.h"
#include "station/MqttLink.h"

namespace tonkarel::station {

// The settings, or the one line that says what is wrong; `station` is the name of the topics.
std::variant<TMqttSettings, std::string> MqttSettingsFrom(const settings::TSettings& loaded, std::string station);

// "host:port,host:port" (IPv6 in brackets) as addresses, or why not.
std::variant<std::vector<TBrokerAddress>, std::string> ParseBrokerAddresses(std::string_view text);

}  // namespace tonkarel::station
