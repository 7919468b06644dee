/*
 * Turns request bodies and payloads into checked values, or into a sentence that says what is
 * wrong. The JSON parsers first go through ParseObject, then refuse unknown fields with
 * UnknownField, and only then read the fields one at a time, stopping at the first problem. Types
 * are tested before values are taken, because nlohmann's get throws on a value of the wrong type.
 * Nothing is looked up or changed here: whether a named contact exists is for the caller to find
 * out.
 */
#include "station/ApiRequests.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "signal/Amplitude.h"
#include "signal/CallNumber.h"
#include "station/CallInstant.h"

namespace tonkarel::station {
namespace {

using nlohmann::json;

// The JSON object of a body, or why there is none. A key given twice in one object is refused:
// which of the two counts would be a guess.
TParsed<json> ParseObject(std::string_view body) {
    // Repeats are caught while parsing, since the finished object holds one value per key. Each
    // nested object has its own set, so {"a":1,"b":{"a":2}} passes while {"a":1,"a":2} records
    // "a". The first repeated key is the one reported.
    std::vector<std::set<std::string>> keys;  // of each object open at the parser's position
    std::optional<std::string> repeated;
    const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) keys.emplace_back();
        if (event == json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
        if (event == json::parse_event_t::key && !keys.empty() &&
            !keys.back().insert(parsed.get<std::string>()).second && !repeated)
            repeated = parsed.get<std::string>();
        // True keeps the parsed value; the callback only watches and drops nothing.
        return true;
    };
    // With exceptions turned off, bad text comes back as a discarded value, which has to be tested
    // before anything else is done with it.
    json value = json::parse(body, watch, false);
    if (value.is_discarded()) return TParsed<json>::Fail("malformed JSON");
    if (repeated) return TParsed<json>::Fail("field " + signal::QuotedEntry(*repeated) + " is given twice");
    if (!value.is_object()) return TParsed<json>::Fail("the body must be a JSON object");
    return {std::move(value), {}};
}

// The first field of the object that is not one of `known`.
std::optional<std::string> UnknownField(const json& object, std::initializer_list<std::string_view> known) {
    // The result is a whole sentence for the error answer, not the bare key. items() goes through
    // the keys in sorted order, so of two unknown fields the alphabetically first is named,
    // wherever it stood in the body.
    for (const auto& [key, value] : object.items())
        if (std::find(known.begin(), known.end(), key) == known.end())
            return "unknown field " + signal::QuotedEntry(key);
    return std::nullopt;
}

std::optional<std::string> CallProblem(const json& value, std::string_view field) {
    // The field's name appears only in this message; ParseContact passes an address label here
    // instead of a field name.
    if (!value.is_string()) return "\"" + std::string(field) + "\" must be a string of six decimal digits";
    const std::string text = value.get<std::string>();
    if (auto problem = signal::CallNumberProblem(text))
        return "bad call number " + signal::QuotedEntry(text) + ": " + *problem;
    return std::nullopt;
}

std::optional<char> AddressLabel(std::string_view text) {
    // The match is exact, so a lower-case letter is not taken for its capital, and text of any
    // other length than one yields nothing.
    if (text.size() == 1)
        for (char label : AddressLabels)
            if (text[0] == label) return label;
    return std::nullopt;
}

TParsed<TCallRequest> CallRequestFrom(const json& object) {
    using Result = TParsed<TCallRequest>;
    // The order of the checks below matters: "contact" is read before "address" and "at" before
    // "late", because the second of each pair is allowed only when the first was given.
    if (auto unknown =
            UnknownField(object, {"call", "contact", "address", "repeat", "priority", "expires", "id", "at", "late"}))
        return Result::Fail(*unknown);
    TCallRequest request;
    if (object.contains("call")) {
        if (auto problem = CallProblem(object["call"], "call")) return Result::Fail(*problem);
        request.Call = object["call"].get<std::string>();
    }
    if (object.contains("contact")) {
        const json& contact = object["contact"];
        if (!contact.is_string()) return Result::Fail("\"contact\" must be a string");
        request.Contact = contact.get<std::string>();
        // The same rule that ParseContact applies when a contact is written, so a name refused
        // there is turned down here without a lookup.
        if (auto problem = NameProblem(*request.Contact))
            return Result::Fail("unknown contact " + signal::QuotedEntry(*request.Contact) + ": " + *problem);
    }
    // Together with the next check this leaves exactly one of the two set.
    if (request.Call && request.Contact) return Result::Fail("give either \"call\" or \"contact\", not both");
    if (!request.Call && !request.Contact)
        return Result::Fail("give \"call\" (six decimal digits) or \"contact\" (a name)");
    if (object.contains("address")) {
        if (!request.Contact) return Result::Fail("\"address\" goes with \"contact\" only");
        const json& address = object["address"];
        const auto label = address.is_string() ? AddressLabel(address.get<std::string>()) : std::nullopt;
        // One test covers both a value that is not a string and a string that is no label. The
        // message quotes a string as given and dumps anything else as JSON, so 5 is shown as 5.
        if (!label)
            return Result::Fail("unknown address " +
                                signal::QuotedEntry(address.is_string() ? address.get<std::string>() : address.dump()) +
                                " (A, B, C or D)");
        request.Address = label;
    }
    if (object.contains("repeat")) {
        const json& repeat = object["repeat"];
        // The range is tested in 64 bits before the value is narrowed to int: 4294967297 would
        // otherwise wrap to 1 and pass. A number written as 2.0 is a floating-point value in JSON
        // terms and is refused too.
        if (!repeat.is_number_integer() || repeat.get<std::int64_t>() < 1 || repeat.get<std::int64_t>() > MaxRepeat)
            return Result::Fail("\"repeat\" must be a whole number from 1 to " + std::to_string(MaxRepeat) + ", not " +
                                repeat.dump());
        request.Repeat = repeat.get<int>();
    }
    if (object.contains("priority")) {
        const json& priority = object["priority"];
        if (!priority.is_number_integer() || priority.get<std::int64_t>() < 0 ||
            priority.get<std::int64_t>() > MaxPriority)
            return Result::Fail("\"priority\" must be a whole number from 0 to " + std::to_string(MaxPriority) +
                                ", not " + priority.dump());
        request.Priority = priority.get<int>();
    }
    if (object.contains("expires")) {
        const json& expires = object["expires"];
        // The JSON type decides the meaning: 600 is kept as a number of seconds and a string as a
        // point in time, so at most one of ExpiresInSeconds and ExpiresAt is set. A number out of
        // range, such as 0, fails both tests and ends in the error.
        if (expires.is_number_integer() && expires.get<std::int64_t>() >= 1 &&
            expires.get<std::int64_t>() <= MaxExpirySeconds)
            request.ExpiresInSeconds = expires.get<std::int64_t>();
        else if (expires.is_string() && ParseIsoTime(expires.get<std::string>()))
            request.ExpiresAt = ParseIsoTime(expires.get<std::string>());
        else
            return Result::Fail("\"expires\" must be seconds from 1 to " + std::to_string(MaxExpirySeconds) +
                                " or a time such as \"2026-12-18T13:20:00Z\", not " + expires.dump());
    }
    if (object.contains("id")) {
        const json& id = object["id"];
        if (!id.is_string() || RequestKeyProblem(id.get<std::string>()))
            return Result::Fail("\"id\" must be a string of 1 to " + std::to_string(MaxRequestKeyLength) +
                                " printable characters");
        request.Key = id.get<std::string>();
    }
    if (object.contains("at")) {
        const json& at = object["at"];
        // A value that is not a string and a string that cannot be read both end up empty, so the
        // one test below answers for both.
        request.AtMs = at.is_string() ? ParseUtcInstant(at.get<std::string>()) : std::nullopt;
        if (!request.AtMs) return Result::Fail("\"at\" must be an instant in UTC such as \"2026-12-18T23:10:00.250Z\"");
    }
    if (object.contains("late")) {
        if (!request.AtMs) return Result::Fail("\"late\" goes with \"at\" only");
        // Comparing the JSON value itself needs no type test: a number or null is simply unequal
        // to both words. Without "late", RefuseLate keeps its default.
        if (object["late"] != "send" && object["late"] != "refuse")
            return Result::Fail("\"late\" must be \"send\" or \"refuse\"");
        request.RefuseLate = object["late"] == "refuse";
    }
    return {request, {}};
}

}  // namespace

std::optional<std::string> NameProblem(std::string_view name) {
    if (name.empty()) return "a name must not be empty";
    // A page's address cannot name these: the browser takes them as steps up the path.
    if (name == "." || name == "..") return "a name must not be \".\" or \"..\"";
    // The limit counts bytes, not letters: in UTF-8 a letter outside ASCII takes two or more.
    if (name.size() > MaxNameLength) return "a name has at most " + std::to_string(MaxNameLength) + " bytes";
    // The cast matters where char is signed: the bytes of a UTF-8 letter such as 0xC3 would be
    // negative there, fall below 0x20 and be refused as control characters.
    if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return "a name must not hold control characters";
    return std::nullopt;
}

std::optional<std::string> RequestKeyProblem(std::string_view key) {
    if (key.empty() || key.size() > MaxRequestKeyLength)
        return "a request key has 1 to " + std::to_string(MaxRequestKeyLength) + " characters";
    // Stricter than a name: the space (0x20) is refused as well. Bytes from 0x80 up fail whether
    // char is signed (below 0x21) or unsigned (above 0x7e).
    if (std::any_of(key.begin(), key.end(), [](char c) { return c < 0x21 || c > 0x7e; }))
        return "a request key holds printable ASCII characters only";
    return std::nullopt;
}

TParsed<TCallRequest> ParseCallRequest(std::string_view body) {
    auto object = ParseObject(body);
    if (!object.Value) return TParsed<TCallRequest>::Fail(object.Error);
    return CallRequestFrom(*object.Value);
}

TParsed<TCallRequest> ParseCallPayload(std::string_view payload) {
    // Blanks go first, so that the test for '{' sees the first real character and a line end after
    // the digits does no harm: " 123456\n" becomes the call 123456. A payload of blanks alone goes
    // on to the call number check as empty text.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!payload.empty() && blank(payload.front())) payload.remove_prefix(1);
    while (!payload.empty() && blank(payload.back())) payload.remove_suffix(1);
    if (!payload.empty() && payload.front() == '{') return ParseCallRequest(payload);
    if (auto problem = signal::CallNumberProblem(payload))
        return TParsed<TCallRequest>::Fail("bad call number " + signal::QuotedEntry(payload) + ": " + *problem);
    TCallRequest request;
    // Copied, because payload is only a view of the caller's text. The other fields keep their
    // defaults.
    request.Call = std::string(payload);
    return {request, {}};
}

TParsed<TContact> ParseContact(std::string_view body, const std::optional<std::string>& pathName) {
    using Result = TParsed<TContact>;
    auto parsed = ParseObject(body);
    if (!parsed.Value) return Result::Fail(parsed.Error);
    const json& object = *parsed.Value;
    if (auto unknown = UnknownField(object, {"name", "numbers", "members", "note"})) return Result::Fail(*unknown);
    TContact contact;
    if (object.contains("name")) {
        if (!object["name"].is_string()) return Result::Fail("\"name\" must be a string");
        contact.Name = object["name"].get<std::string>();
        // A name in the body may repeat the one in the path but not differ from it, so a body
        // cannot rename the contact it is sent to. Without a path name the body has to bring its
        // own.
        if (pathName && contact.Name != *pathName)
            return Result::Fail("the body names " + signal::QuotedEntry(contact.Name) + ", the path " +
                                signal::QuotedEntry(*pathName));
    } else if (pathName) {
        contact.Name = *pathName;
    } else {
        return Result::Fail("a contact needs a \"name\"");
    }
    if (auto problem = NameProblem(contact.Name))
        return Result::Fail("bad name " + signal::QuotedEntry(contact.Name) + ": " + *problem);
    if (object.contains("numbers")) {
        const json& numbers = object["numbers"];
        if (!numbers.is_object()) return Result::Fail("\"numbers\" must be an object such as {\"A\":\"123456\"}");
        for (const auto& [label, number] : numbers.items()) {
            const auto address = AddressLabel(label);
            if (!address) return Result::Fail("unknown address " + signal::QuotedEntry(label) + " (A, B, C or D)");
            if (auto problem = CallProblem(number, label)) return Result::Fail(*problem);
            // The label gives the slot: 'C' - 'A' is 2. ContactJson reads the numbers back by the
            // same index.
            contact.Numbers[static_cast<std::size_t>(*address - 'A')] = number.get<std::string>();
        }
    }
    if (object.contains("members")) {
        const json& members = object["members"];
        if (!members.is_array() || members.size() > MaxMembers)
            return Result::Fail("\"members\" must be a list of at most " + std::to_string(MaxMembers) +
                                " contact names");
        // The set only finds repeats; Members keeps the order of the list.
        std::set<std::string> seen;
        for (const json& member : members) {
            // Checks the form of a member's name, not whether such a contact exists.
            if (!member.is_string() || NameProblem(member.get<std::string>()))
                return Result::Fail("\"members\" must be a list of contact names");
            if (!seen.insert(member.get<std::string>()).second)
                return Result::Fail("member " + signal::QuotedEntry(member.get<std::string>()) + " is listed twice");
            contact.Members.push_back(member.get<std::string>());
        }
    }
    const bool hasNumber =
        std::any_of(contact.Numbers.begin(), contact.Numbers.end(), [](const auto& n) { return n.has_value(); });
    // Equal means both or neither, and both cases are refused. Only filled slots count as numbers,
    // so "numbers":{} is the same as leaving the field out.
    if (hasNumber == contact.IsGroup())
        return Result::Fail("a contact has \"numbers\" (A to D), a group has \"members\": give one of them");
    if (object.contains("note")) {
        if (!object["note"].is_string() || object["note"].get<std::string>().size() > MaxNoteLength)
            return Result::Fail("\"note\" must be a string of at most " + std::to_string(MaxNoteLength) + " bytes");
        contact.Note = object["note"].get<std::string>();
    }
    return {contact, {}};
}

TParsed<TStatusChange> ParseStatusChange(std::string_view body) {
    using Result = TParsed<TStatusChange>;
    auto parsed = ParseObject(body);
    if (!parsed.Value) return Result::Fail(parsed.Error);
    const json& object = *parsed.Value;
    if (auto unknown = UnknownField(object, {"paused", "amplitude"})) return Result::Fail(*unknown);
    TStatusChange change;
    if (object.contains("paused")) {
        if (!object["paused"].is_boolean()) return Result::Fail("\"paused\" must be true or false");
        change.Paused = object["paused"].get<bool>();
    }
    if (object.contains("amplitude")) {
        const json& amplitude = object["amplitude"];
        // The 0 to 255 test comes before the casts, which could otherwise turn a large number into
        // a permitted one: 4294967306 narrowed to 32 bits is 10. The && chain also keeps get from
        // running on a value that is not an integer.
        const bool selectable = amplitude.is_number_integer() && amplitude.get<std::int64_t>() >= 0 &&
                                amplitude.get<std::int64_t>() <= 255 &&
                                signal::IsSelectableAmplitude(static_cast<int>(amplitude.get<std::int64_t>()));
        if (!selectable)
            return Result::Fail("\"amplitude\" must be 1, or 10 to 120 in steps of 10, not " + amplitude.dump());
        change.Amplitude = static_cast<std::uint8_t>(amplitude.get<std::int64_t>());
    }
    // A body such as {} is well formed but asks for nothing, so it is refused rather than accepted
    // without effect.
    if (!change.Paused && !change.Amplitude) return Result::Fail("give \"paused\" or \"amplitude\"");
    return {change, {}};
}

TParsed<std::int64_t> ParseMove(std::string_view body) {
    using Result = TParsed<std::int64_t>;
    auto parsed = ParseObject(body);
    if (!parsed.Value) return Result::Fail(parsed.Error);
    const json& object = *parsed.Value;
    if (auto unknown = UnknownField(object, {"to"})) return Result::Fail(*unknown);
    // contains has to come first, since [] on a const object requires the key to exist. There is
    // no upper limit here; TAirQueue::PlaceFor takes a position past the end as the last one.
    if (!object.contains("to") || !object["to"].is_number_integer() || object["to"].get<std::int64_t>() < 0)
        return Result::Fail("\"to\" must be a position from 0 (the front of the queue)");
    return {object["to"].get<std::int64_t>(), {}};
}

}  // namespace tonkarel::station
