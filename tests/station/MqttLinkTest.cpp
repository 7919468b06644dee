// The MQTT link's pieces in process: its settings checked together, the broker list, the pause
// between attempts, and calls paged to other stations.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "station/MqttLinkNetworkPage.h"
#include "station/MqttLinkPause.h"
#include "station/MqttLinkSettings.h"

namespace tonkarel::station {
namespace {

using std::chrono::milliseconds;

struct TBrokerList {
    const char* Text;
    std::vector<std::pair<std::string, int>> Brokers;  // empty: refused
};

class BrokerList : public testing::TestWithParam<TBrokerList> {};

TEST_P(BrokerList, IsReadInOrderOrRefused) {
    const auto parsed = ParseBrokerAddresses(GetParam().Text);
    // A refusal gives a text in place of the list, and that text must show the form expected.
    if (GetParam().Brokers.empty()) {
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
        EXPECT_NE(std::get<std::string>(parsed).find("HOST:PORT"), std::string::npos);
        return;
    }
    // The message after the assertion is evaluated only on failure, when the variant does hold the
    // text; on success std::get for the string would throw.
    ASSERT_TRUE(std::holds_alternative<std::vector<TBrokerAddress>>(parsed)) << std::get<std::string>(parsed);
    // Copied into plain pairs, which compare as a whole, order included, and which GoogleTest can
    // print.
    std::vector<std::pair<std::string, int>> brokers;
    for (const TBrokerAddress& broker : std::get<std::vector<TBrokerAddress>>(parsed))
        brokers.emplace_back(broker.Host, broker.Port);
    EXPECT_EQ(brokers, GetParam().Brokers);
}

// The brackets of an IPv6 address set its colons apart from the port and are dropped: [::1]:3 is
// host ::1, port 3. An empty item anywhere refuses the whole list, as do a missing host or port,
// 65536, which is one above the highest port, and a space used as separator.
INSTANTIATE_TEST_SUITE_P(Lists, BrokerList,
                         testing::Values(TBrokerList{"127.0.0.1:1883", {{"127.0.0.1", 1883}}},
                                         TBrokerList{"a:1,b:2,[::1]:3", {{"a", 1}, {"b", 2}, {"::1", 3}}},
                                         TBrokerList{"broker.example:8883", {{"broker.example", 8883}}},
                                         TBrokerList{"a:1,", {}}, TBrokerList{",a:1", {}}, TBrokerList{"a:1,,b:2", {}},
                                         TBrokerList{"a", {}}, TBrokerList{":1883", {}}, TBrokerList{"a:65536", {}},
                                         TBrokerList{"a:-1", {}}, TBrokerList{"a:x", {}}, TBrokerList{"a:1 b:2", {}}));

struct TLinkSettingsCase {
    const char* Name;
    std::vector<std::pair<const char*, const char*>> Rows;
    const char* Problem;  // a part of the message, or nullptr when accepted
};

class LinkSettings : public testing::TestWithParam<TLinkSettingsCase> {};

// Each row is acceptable alone and is laid over the settings first; what is tested is how the rows
// fit together, which only MqttSettingsFrom judges.
TEST_P(LinkSettings, AreCheckedTogether) {
    settings::TSettings loaded{std::filesystem::path()};
    // Override gives something that tests true when it refuses a row, so a mistake in a case's
    // rows fails here and is not taken for the problem looked for.
    for (const auto& [key, value] : GetParam().Rows) ASSERT_FALSE(loaded.Override(key, value, key));
    const auto checked = MqttSettingsFrom(loaded, "north");
    if (!GetParam().Problem) {
        ASSERT_TRUE(std::holds_alternative<TMqttSettings>(checked)) << std::get<std::string>(checked);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<std::string>(checked));
    const std::string& problem = std::get<std::string>(checked);
    EXPECT_NE(problem.find(GetParam().Problem), std::string::npos) << problem;
    // The cases use s3cret wherever they set a password, so finding it in the message would mean
    // that it leaked into the text.
    EXPECT_EQ(problem.find("s3cret"), std::string::npos) << "the password is never shown";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkSettings,
    testing::Values(
        TLinkSettingsCase{"plain", {{"mqtt", "10.0.0.1:1883"}}, nullptr},
        TLinkSettingsCase{
            "login on this host", {{"mqtt", "127.0.0.1:1883"}, {"mqttuser", "u"}, {"mqttpassword", "s3cret"}}, nullptr},
        TLinkSettingsCase{
            "login over tls",
            {{"mqtt", "10.0.0.1:8883"}, {"mqttuser", "u"}, {"mqttpassword", "s3cret"}, {"mqttca", "/ca.pem"}},
            nullptr},
        TLinkSettingsCase{"password in clear",
                          {{"mqtt", "127.0.0.1:1883,10.0.0.1:1883"}, {"mqttuser", "u"}, {"mqttpassword", "s3cret"}},
                          "in clear to 10.0.0.1"},
        TLinkSettingsCase{
            "password without user", {{"mqtt", "127.0.0.1:1883"}, {"mqttpassword", "s3cret"}}, "mqttuser"},
        TLinkSettingsCase{
            "certificate without key", {{"mqtt", "a:1"}, {"mqttca", "/ca"}, {"mqttcert", "/c"}}, "mqttkey"},
        TLinkSettingsCase{
            "certificate without tls", {{"mqtt", "a:1"}, {"mqttcert", "/c"}, {"mqttkey", "/k"}}, "mqttca"}),
    [](const testing::TestParamInfo<TLinkSettingsCase>& info) {
        // GoogleTest allows only letters, digits and underscores in a test's name, so the spaces
        // of the readable names are replaced.
        std::string name = info.param.Name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

// A plain TEST may share the name LinkSettings with the fixture above, because the suite with
// parameters is registered as Cases/LinkSettings.
TEST(LinkSettings, CarryEveryRow) {
    settings::TSettings loaded{std::filesystem::path()};
    // The values differ from one another, so two fields filled from each other's rows would show,
    // above all the three file names.
    for (const auto& [key, value] :
         std::vector<std::pair<const char*, const char*>>{{"mqtt", "[::1]:1883,127.0.0.1:1884"},
                                                          {"mqttuser", "station"},
                                                          {"mqttpassword", "s3cret"},
                                                          {"mqttca", "/ca.pem"},
                                                          {"mqttcert", "/c.pem"},
                                                          {"mqttkey", "/k.pem"},
                                                          {"mqttkeepalive", "7"}})
        ASSERT_FALSE(loaded.Override(key, value, key));
    const auto checked = MqttSettingsFrom(loaded, "north");
    ASSERT_TRUE(std::holds_alternative<TMqttSettings>(checked));
    const TMqttSettings& mqtt = std::get<TMqttSettings>(checked);
    // Stops the test before the two brokers are indexed.
    ASSERT_EQ(mqtt.Brokers.size(), 2u);
    EXPECT_EQ(mqtt.Brokers[0].Host, "::1");
    EXPECT_EQ(mqtt.Brokers[1].Port, 1884);
    EXPECT_EQ(mqtt.Station, "north");
    EXPECT_EQ(mqtt.User, "station");
    EXPECT_EQ(mqtt.Password, "s3cret");
    EXPECT_EQ(mqtt.CaFile, "/ca.pem");
    EXPECT_EQ(mqtt.CertFile, "/c.pem");
    EXPECT_EQ(mqtt.KeyFile, "/k.pem");
    EXPECT_EQ(mqtt.KeepAliveSeconds, 7);
}

struct TPageCase {
    const char* Body;
    std::vector<std::string> Topics;  // empty: refused, or (Local) not a page for other stations
    bool Local = false;
};

// Three outcomes are told apart: no page at all for a call that is this station's own, a page with
// an error when the request is refused, and a page with topics, an id and a payload.
class NetworkPage : public testing::TestWithParam<TPageCase> {};

TEST_P(NetworkPage, NamesTheTopicsAndCarriesTheCallWithAnId) {
    const auto page = ParseNetworkPage(GetParam().Body);
    if (GetParam().Local) {
        EXPECT_FALSE(page.has_value()) << "a call for this station only";
        return;
    }
    ASSERT_TRUE(page.has_value());
    // An empty list can stand for a refusal because an accepted page names at least one topic.
    if (GetParam().Topics.empty()) {
        EXPECT_FALSE(page->Value.has_value());
        EXPECT_FALSE(page->Error.empty());
        return;
    }
    ASSERT_TRUE(page->Value) << page->Error;
    EXPECT_EQ(page->Value->Topics, GetParam().Topics);
    const nlohmann::json& payload = page->Value->Payload;
    // The fields that choose the stations are used up in making the topics and must not travel on
    // with the call.
    EXPECT_FALSE(payload.contains("stations") || payload.contains("network")) << payload;
    // Holds both for an id given in the body and for one drawn here.
    EXPECT_EQ(payload["id"], page->Value->Id);
    EXPECT_FALSE(page->Value->Id.empty());
}

// "network":true gives the one topic shared by all, and "stations" gives one topic for each name,
// in the order given; both together are refused. A name becomes a level of an MQTT topic, so a
// slash, which would add a level, and +, which is a wildcard, are refused. Text that is not JSON
// counts as local and not as a refused page.
INSTANTIATE_TEST_SUITE_P(Bodies, NetworkPage,
                         testing::Values(TPageCase{R"({"call":"123456"})", {}, true}, TPageCase{"not json", {}, true},
                                         TPageCase{R"({"call":"123456","network":true})", {"tonkarel/calls"}},
                                         TPageCase{R"({"contact":"Anna","address":"B","stations":["north","south"]})",
                                                   {"tonkarel/north/calls", "tonkarel/south/calls"}},
                                         TPageCase{R"({"call":"123456","network":true,"id":"x1"})", {"tonkarel/calls"}},
                                         TPageCase{R"({"call":"123456","network":false})", {}},
                                         TPageCase{R"({"call":"123456","network":true,"stations":["a"]})", {}},
                                         TPageCase{R"({"call":"123456","stations":[]})", {}},
                                         TPageCase{R"({"call":"123456","stations":"north"})", {}},
                                         TPageCase{R"({"call":"123456","stations":["a/b"]})", {}},
                                         TPageCase{R"({"call":"123456","stations":["+"]})", {}},
                                         TPageCase{R"({"call":"123456","stations":["a","a"]})", {}},
                                         TPageCase{R"({"call":"12345","network":true})", {}},
                                         TPageCase{R"({"network":true})", {}},
                                         TPageCase{R"({"call":"123456","network":true,"id":""})", {}},
                                         TPageCase{R"({"call":"123456","network":true,"id":5})", {}},
                                         TPageCase{R"({"call":"123456","network":true,"bogus":1})", {}}));

// Two requests with the same text must get different ids, or two separate pages could not be told
// apart by id.
TEST(NetworkPage, KeepsTheIdGivenAndDrawsADifferentOneEachTime) {
    EXPECT_EQ(ParseNetworkPage(R"({"call":"123456","network":true,"id":"x1"})")->Value->Id, "x1");
    const std::string first = ParseNetworkPage(R"({"call":"123456","network":true})")->Value->Id;
    const std::string second = ParseNetworkPage(R"({"call":"123456","network":true})")->Value->Id;
    EXPECT_EQ(first.size(), 32u);
    EXPECT_NE(first, second);
}

TEST(ReconnectPause, GoesAtOnceThenDoublesUpToHalfASecond) {
    TReconnectPause pause;
    std::vector<long> pauses;
    for (int attempt = 0; attempt < 8; ++attempt) pauses.push_back(pause.Next().count());
    // The first attempt waits for nothing, then 50 ms doubles to 400; the next would be 800 and is
    // held at 500 from there on.
    EXPECT_EQ(pauses, (std::vector<long>{0, 50, 100, 200, 400, 500, 500, 500}));
    // Starts the row again from 0, not from the last pause.
    pause.Reset();
    EXPECT_EQ(pause.Next(), milliseconds(0)) << "after a connection that worked";
    EXPECT_EQ(pause.Next(), milliseconds(50));
}

}  // namespace
}  // namespace tonkarel::station
