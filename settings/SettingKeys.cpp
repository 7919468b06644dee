/*
 * Holds the table of settings together with the value checks that belong to this table alone. A
 * check gives nothing for an acceptable value and otherwise the tail of a message, which the
 * caller completes with the key or option. TSettings takes its defaults from the rows, and the
 * command line, the file reader and WriteSetting each find a row by name and run its check, so the
 * same rule holds wherever a value comes from.
 */
#include "settings/SettingKeys.h"

#include <array>

#include "keying/KeyLine.h"
#include "settings/ValueChecks.h"

namespace tonkarel::settings {
namespace {

// Longest TX delay and tail: far more than any transmitter needs to come up or fall back.
constexpr std::uint64_t HighestDelayMilliseconds = 10000;
// A day. The smallest accepted value is 0, which stands for no limit, so a caller must not take it
// as a timeout that has already run out.
constexpr std::uint64_t HighestTimeoutSeconds = 86400;
// An hour, the upper limit handed to the check of 'hold'.
constexpr std::uint64_t HighestHoldSeconds = 3600;
// The words 'keymode' accepts. Like the limits above it is a constant outside the lambdas of the
// table: those must capture nothing, or they would not convert to the plain function pointer
// TValueCheck.
constexpr std::array<std::string_view, 2> KeyModes{"run", "calls"};

// HOST:PORT, an IPv6 address in brackets; empty when `allowEmpty`.
std::optional<std::string> HostPortProblem(std::string_view value, bool allowEmpty) {
    if (value.empty()) return allowEmpty ? std::nullopt : std::optional<std::string>("must be HOST:PORT");
    // The last colon is the one before the port, since an IPv6 address has colons of its own: in
    // [::1]:8073 the search finds the one after the bracket and the port is 8073.
    const auto colon = value.rfind(':');
    // A colon in first place means that the host is missing, so :8073 is refused.
    if (colon == std::string_view::npos || colon == 0) return "must be HOST:PORT, such as 127.0.0.1:8073 or [::1]:8073";
    // Both ends count as good, so port 0 passes this check.
    return WholeNumberProblem(value.substr(colon + 1), 0, 65535, "port");
}

// One or more HOST:PORT separated by commas (a cluster's nodes, tried in turn); empty for none.
std::optional<std::string> HostPortListProblem(std::string_view value) {
    // Only a wholly empty value means no broker; an empty item within a list is refused below.
    if (value.empty()) return std::nullopt;
    // For a:1,b:2 the first round finds the comma at 3 and checks a:1, then start becomes 4; the
    // second finds no comma, checks b:2 and returns.
    for (std::size_t start = 0;;) {
        const auto comma = value.find(',', start);
        // Without a comma the length is a huge number, which substr cuts to the rest of the text.
        // After a trailing comma start equals the size, which substr allows; the item is then
        // empty and is refused.
        if (auto problem = HostPortProblem(value.substr(start, comma - start), false)) return problem;
        if (comma == std::string_view::npos) return std::nullopt;
        start = comma + 1;
    }
}

// A file the station reads (a certificate or key): printable text on one line; empty for none.
std::optional<std::string> FileProblem(std::string_view value) { return TextProblem(value, true); }

// The station's access token: long enough that guessing is hopeless, and only characters that
// travel unchanged in an HTTP header.
std::optional<std::string> TokenProblem(std::string_view value) {
    // Empty is also the key's default, so it has to pass; the rules below apply to a token that is
    // given.
    if (value.empty()) return std::nullopt;
    // The length is tested before the characters, so a short token with a bad character gets this
    // message. 31 characters are refused, 32 go on to the next test.
    if (value.size() < 32) return "must be at least 32 characters (the station draws one of 64 when there is none)";
    // Written as ASCII ranges because std::isalnum depends on the locale and must not be given a
    // negative char. The first character outside the set ends the check.
    for (char c : value)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_' ||
              c == '.' || c == '~'))
            return "may hold only letters, digits and - _ . ~";
    return std::nullopt;
}

// One row a key: a new key is a new row, with a check from ValueChecks.h or its own.
const std::array Keys{
    TSettingKey{"device", "", [](std::string_view v) { return TextProblem(v, true); },
                "the output device: a number from 'tonkarel-cli devices' or a device name; empty for the "
                "system's default output"},
    TSettingKey{"ptt", "none", [](std::string_view v) { return keying::KeyLineProblem(v); },
                "how the transmitter is keyed: serial:DEV:RTS, cm108, gpio:CHIP:LINE, rig:MODEL:PORT, vox or none"},
    TSettingKey{"txdelay", "300",
                [](std::string_view v) { return WholeNumberProblem(v, 0, HighestDelayMilliseconds, "milliseconds"); },
                "idle pattern sent after keying, before the first call, in milliseconds (whole idle groups)"},
    TSettingKey{"txtail", "100",
                [](std::string_view v) { return WholeNumberProblem(v, 0, HighestDelayMilliseconds, "milliseconds"); },
                "time the transmitter stays keyed after the last sample has been played, in milliseconds"},
    TSettingKey{"timeout", "180",
                [](std::string_view v) { return WholeNumberProblem(v, 0, HighestTimeoutSeconds, "seconds"); },
                "longest continuous keying in seconds before the transmission is stopped; 0 = no limit"},
    TSettingKey{"keymode", "run", [](std::string_view v) { return WordProblem(v, KeyModes); },
                "run: keyed from start to stop; calls: keyed while calls are sent, unkeyed after the hold"},
    TSettingKey{"hold", "2", [](std::string_view v) { return SecondsProblem(v, HighestHoldSeconds); },
                "in keymode calls: seconds the queue stays empty before the tail is sent and the key released"},
    TSettingKey{"listen", "127.0.0.1:8073", [](std::string_view v) { return HostPortProblem(v, false); },
                "serve: address and port of the HTTP API and web page; other than loopback only with a token"},
    TSettingKey{"db", "", [](std::string_view v) { return TextProblem(v, true); },
                "serve: the station's database; empty for $XDG_STATE_HOME/tonkarel/station.db"},
    TSettingKey{"mqtt", "", HostPortListProblem,
                "serve: the MQTT broker as HOST:PORT, or a cluster's nodes as HOST:PORT,HOST:PORT,... tried in "
                "turn; empty for none"},
    TSettingKey{"station", "", [](std::string_view v) { return TextProblem(v, true); },
                "serve: this station's name in MQTT topics; empty for the host name"},
    TSettingKey{"token", "", TokenProblem,
                "serve: the access token every API request carries (Authorization: Bearer TOKEN); drawn on the "
                "first start",
                true},
    TSettingKey{"mqttuser", "", [](std::string_view v) { return TextProblem(v, true); },
                "serve: the user name the station logs in to its MQTT broker with; empty for no login"},
    TSettingKey{"mqttpassword", "", [](std::string_view v) { return TextProblem(v, true); },
                "serve: the password of mqttuser; sent only over TLS or to a broker on loopback", true},
    TSettingKey{"mqttca", "", FileProblem,
                "serve: a CA certificate file (PEM): set, the station speaks TLS to its broker and checks it"},
    TSettingKey{"mqttcert", "", FileProblem,
                "serve: the station's client certificate (PEM) for a broker that asks for one; with mqttkey"},
    TSettingKey{"mqttkey", "", FileProblem, "serve: the private key (PEM) of mqttcert"},
    TSettingKey{"mqttkeepalive", "30", [](std::string_view v) { return WholeNumberProblem(v, 5, 3600, "seconds"); },
                "serve: seconds between the station's signs of life to its broker; the broker counts a station "
                "silent for one and a half times this as gone"},
    TSettingKey{"txoffset", "0",
                [](std::string_view v) { return WholeNumberProblem(v, 0, HighestDelayMilliseconds, "milliseconds"); },
                "serve: the transmitter's own delay in milliseconds; a call with an instant (\"at\") is played this "
                "much earlier"},
    TSettingKey{"sync", "0", [](std::string_view v) { return WholeNumberProblem(v, 0, 3600, "seconds"); },
                "serve: seconds ahead that a call this station publishes to other stations is to go on air, so "
                "that all send it in step; 0 = at once"},
};

}  // namespace

// The span looks into a static table, so it and the pointers from FindSettingKey stay valid while
// the program runs; nobody frees them. The order is that of the rows.
std::span<const TSettingKey> SettingKeys() { return Keys; }

const TSettingKey* FindSettingKey(std::string_view name) {
    // Names are compared exactly, capitals included, so PTT does not find ptt.
    for (const TSettingKey& key : Keys)
        if (key.Name == name) return &key;
    return nullptr;
}

std::string SettingKeyNames() {
    std::string names;
    // The separator goes before each name but the first, which is known by the text still being
    // empty.
    for (const TSettingKey& key : Keys) names += (names.empty() ? "" : ", ") + std::string(key.Name);
    return names;
}

}  // namespace tonkarel::settings
