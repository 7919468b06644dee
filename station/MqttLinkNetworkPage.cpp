/*
 * Turns the body of a call request into topics, a payload and an id for the MQTT link to publish.
 * The topics are settled first, then the id, and last the remaining call goes through the same
 * parser as an ordinary request. The first check that fails ends the work with its reason, so a
 * page is either complete or absent.
 */
#include "station/MqttLinkNetworkPage.h"

#include <random>
#include <set>

#include "signal/CallNumber.h"
#include "station/MqttLink.h"

namespace tonkarel::station {
namespace {

using nlohmann::json;
using Result = TParsed<TNetworkPage>;

constexpr std::size_t MaxStations = 100;

}  // namespace

std::string NewCallId() {
    std::random_device source;
    constexpr char digits[] = "0123456789abcdef";
    std::string id;
    // Each word gives 32 bits, written as eight digits from the lowest nibble up: 0x1234abcd
    // becomes "dcba4321".
    for (int word = 0; word < 4; ++word) {
        const auto bits = source();
        for (int nibble = 0; nibble < 8; ++nibble) id += digits[(bits >> (4 * nibble)) & 0xf];
    }
    return id;
}

std::optional<Result> ParseNetworkPage(std::string_view body) {
    // Parsing without exceptions turns malformed JSON into a discarded value, which is not an
    // object, so such a body also yields nothing rather than a refusal here.
    json object = json::parse(body, nullptr, false);
    if (!object.is_object() || (!object.contains("stations") && !object.contains("network"))) return std::nullopt;
    if (object.contains("stations") && object.contains("network"))
        return Result::Fail("give \"stations\" or \"network\", not both");
    TNetworkPage page;
    if (object.contains("network")) {
        if (object["network"] != true) return Result::Fail("\"network\" can only be true (every station)");
        page.Topics.push_back("tonkarel/calls");
    } else {
        const json& stations = object["stations"];
        if (!stations.is_array() || stations.empty() || stations.size() > MaxStations)
            return Result::Fail("\"stations\" must be a list of 1 to " + std::to_string(MaxStations) +
                                " station names");
        std::set<std::string> seen;
        for (const json& station : stations) {
            if (!station.is_string()) return Result::Fail("\"stations\" must be a list of station names");
            const std::string name = station.get<std::string>();
            if (auto problem = TopicNameProblem(name))
                return Result::Fail("bad station " + signal::QuotedEntry(name) + ": " + *problem);
            // A repeated name would put the same topic in the list twice.
            if (!seen.insert(name).second)
                return Result::Fail("station " + signal::QuotedEntry(name) + " is listed twice");
            page.Topics.push_back("tonkarel/" + name + "/calls");
        }
    }
    object.erase("stations");
    object.erase("network");
    if (object.contains("id")) {
        const json& id = object["id"];
        if (!id.is_string() || RequestKeyProblem(id.get<std::string>()))
            return Result::Fail("\"id\" must be a string of 1 to " + std::to_string(MaxRequestKeyLength) +
                                " printable characters");
        page.Id = id.get<std::string>();
    } else {
        page.Id = NewCallId();
    }
    // The call itself is checked here as the stations will check it, so that a bad one is a 400
    // now and not a line in every station's log.
    json call = object;
    call.erase("id");
    auto checked = ParseCallRequest(call.dump());
    if (!checked.Value) return Result::Fail(checked.Error);
    // Set for a given id and a drawn one alike, so the payload and page.Id agree.
    object["id"] = page.Id;
    page.Payload = std::move(object);
    return Result{std::move(page), {}};
}

}  // namespace tonkarel::station
