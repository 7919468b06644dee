/*
 * Turns the station's records into JSON objects for the API and keeps no state. In an entry, an
 * absent optional value is written as null, so its keys are the same whatever is known. In a
 * contact, a number that is not set has no key at all.
 */
#include "station/ApiJson.h"

#include <string>

namespace tonkarel::station {
namespace {

nlohmann::json OptionalTime(const std::optional<TTimestamp>& time) {
    return time ? nlohmann::json(IsoTime(*time)) : nlohmann::json(nullptr);
}

nlohmann::json OptionalText(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json EntryJson(const TEntry& entry) {
    return {
        {"id", entry.Id},
        {"call", entry.Call},
        {"contact", OptionalText(entry.Contact)},
        {"address", OptionalText(entry.Address)},
        {"source", entry.Source},
        {"result", std::string(StateName(entry.State))},
        {"queued", IsoTime(entry.Queued)},
        {"on_air", OptionalTime(entry.OnAir)},
        {"done", OptionalTime(entry.Done)},
        {"times_on_air", entry.TimesOnAir},
        {"priority", entry.Priority},
        {"expires", OptionalTime(entry.Expires)},
    };
}

nlohmann::json ContactJson(const TContact& contact) {
    nlohmann::json numbers = nlohmann::json::object();
    // Numbers and AddressLabels share an index: if only the second number is set, the object gets
    // one key, the second label.
    for (std::size_t i = 0; i < AddressLabels.size(); ++i)
        if (contact.Numbers[i]) numbers[std::string(1, AddressLabels[i])] = *contact.Numbers[i];
    nlohmann::json json{{"name", contact.Name}, {"note", contact.Note}};
    // A group shows its members and no numbers, the same split that ParseContact demands of a
    // body.
    if (contact.IsGroup())
        json["members"] = contact.Members;
    else
        json["numbers"] = numbers;
    return json;
}

nlohmann::json ErrorJson(std::string_view text) { return {{"error", std::string(text)}}; }

}  // namespace tonkarel::station
