#include "station/Station.h"

#include <algorithm>
#include <variant>

#include "signal/CallNumber.h"
#include "station/ApiJson.h"

namespace tonkarel::station {
namespace {

using nlohmann::json;

TApiAnswer Error(int status, std::string_view text) { return {status, ErrorJson(text)}; }

std::string IdText(std::int64_t id) { return "entry " + std::to_string(id); }

}  // namespace

TStation::TStation(TStationDatabase& database, TStationInfo info, std::uint8_t amplitude)
    : database_(database), info_(std::move(info)), amplitude_(amplitude) {}

void TStation::Emit(std::string_view name, const json& data) {
    if (OnEvent) OnEvent(name, data);
}

std::optional<std::string> TStation::TakeFirstCall() {
    std::optional<TEntry> entry = database_.TakeNext();
    if (!entry) return std::nullopt;
    taken_[takenCount_++] = entry->Id;
    return entry->Call;
}

void TStation::CallRejected(std::string_view entry, std::string_view reason) {
    // Entries are checked before they are queued, so this is a fault of our own.
    Emit("error", {{"error", "queued entry " + signal::QuotedEntry(entry) + " dropped: " + std::string(reason)}});
}

void TStation::Heard(const signal::TTimelineEvent& event) {
    const auto found = taken_.find(event.Entry.Id);
    if (found == taken_.end()) return;
    const std::int64_t id = found->second;
    const TTimestamp now = Now();
    if (event.Step == signal::TTimelineStep::OnAir) {
        database_.MarkOnAir(id, now);
        onAir_ = database_.Find(id);
        onAirSeconds_ = static_cast<double>(event.Entry.Last - event.Entry.First + 1) / info_.SampleRate;
        if (onAir_) {
            json shown = EntryJson(*onAir_);
            shown["duration_ms"] = static_cast<std::int64_t>(onAirSeconds_ * 1000);
            Emit("on air", shown);
        }
    } else {
        database_.MarkDone(id, now);
        taken_.erase(found);
        if (onAir_ && onAir_->Id == id) onAir_.reset();
        if (const auto entry = database_.Find(id)) Emit("done", EntryJson(*entry));
    }
}

void TStation::KeyChanged(bool keyed) {
    keyed_ = keyed;
    Emit(keyed ? "key down" : "key up", StatusJson());
}

std::variant<std::vector<TNewEntry>, std::string> TStation::Resolve(const TCallRequest& request) {
    std::vector<TNewEntry> once;
    if (request.Call) {
        once.push_back({*request.Call, std::nullopt, std::nullopt});
    } else {
        const auto contact = database_.FindContact(*request.Contact);
        if (!contact) return "unknown contact " + signal::QuotedEntry(*request.Contact);
        std::vector<TContact> people;
        if (contact->IsGroup()) {
            for (const std::string& member : contact->Members)
                if (auto person = database_.FindContact(member)) people.push_back(std::move(*person));
        } else {
            people.push_back(*contact);
        }
        if (people.empty()) return "group " + signal::QuotedEntry(contact->Name) + " has no members";
        for (const TContact& person : people) {
            std::optional<std::size_t> slot;
            if (request.Address) {
                slot = static_cast<std::size_t>(*request.Address - 'A');
                if (!person.Numbers[*slot])
                    return "contact " + signal::QuotedEntry(person.Name) + " has no address " +
                           std::string(1, *request.Address);
            } else {
                for (std::size_t i = 0; i < person.Numbers.size() && !slot; ++i)
                    if (person.Numbers[i]) slot = i;
            }
            if (!slot) return "contact " + signal::QuotedEntry(person.Name) + " has no call number";
            once.push_back({*person.Numbers[*slot], person.Name, std::string(1, AddressLabels[*slot])});
        }
    }
    std::vector<TNewEntry> entries;
    for (int i = 0; i < request.Repeat; ++i) entries.insert(entries.end(), once.begin(), once.end());
    return entries;
}

TApiAnswer TStation::QueueCalls(const TCallRequest& request, const std::string& source) {
    auto resolved = Resolve(request);
    if (const auto* problem = std::get_if<std::string>(&resolved)) return Error(400, *problem);
    const auto queued = database_.Append(std::get<std::vector<TNewEntry>>(resolved), source, Now());
    json entries = json::array();
    for (const TQueuedEntry& entry : queued) {
        entries.push_back({{"id", entry.Id}, {"call", entry.Call}, {"position", entry.Position}});
        if (auto stored = database_.Find(entry.Id)) {
            json event = EntryJson(*stored);
            event["position"] = entry.Position;
            Emit("queued", event);
        }
    }
    return {201, {{"queued", entries}}};
}

TApiAnswer TStation::Queue(std::int64_t limit) {
    json entries = json::array();
    std::int64_t position = 0;
    for (const TEntry& entry : database_.Queue(limit)) {
        json shown = EntryJson(entry);
        shown["position"] = entry.State == TEntryState::Waiting ? json(position++) : json(nullptr);
        entries.push_back(std::move(shown));
    }
    return {200, {{"waiting", database_.WaitingCount()}, {"entries", entries}}};
}

TApiAnswer TStation::RemoveEntry(std::int64_t id) {
    switch (database_.Remove(id, Now())) {
        case TChange::NotFound:
            return Error(404, "no " + IdText(id));
        case TChange::NotWaiting:
            return Error(409, IdText(id) + " is no longer waiting");
        case TChange::Done:
            break;
    }
    Emit("removed", {{"id", id}});
    return {204, nullptr};
}

TApiAnswer TStation::MoveEntry(std::int64_t id, std::int64_t to) {
    std::int64_t position = 0;
    switch (database_.Move(id, to, position)) {
        case TChange::NotFound:
            return Error(404, "no " + IdText(id));
        case TChange::NotWaiting:
            return Error(409, IdText(id) + " is no longer waiting");
        case TChange::Done:
            break;
    }
    const json moved{{"id", id}, {"position", position}};
    Emit("moved", moved);
    return {200, moved};
}

json TStation::StatusJson() {
    json onAir = nullptr;
    if (onAir_) {
        onAir = EntryJson(*onAir_);
        const TTimestamp elapsed = onAir_->OnAir ? Now() - *onAir_->OnAir : 0;
        if (onAirSeconds_ > 0) onAir["progress"] = std::min(1.0, static_cast<double>(elapsed) / (onAirSeconds_ * 1000));
        onAir["duration_ms"] = static_cast<std::int64_t>(onAirSeconds_ * 1000);
        onAir["elapsed_ms"] = elapsed;
    }
    return {
        {"station", info_.Name},   {"state", onAir_ ? "on air" : keyed_ ? "keyed" : "idle"},
        {"on_air", onAir},         {"paused", paused_},
        {"amplitude", amplitude_}, {"waiting", database_.WaitingCount()},
        {"device", info_.Device},  {"keying", info_.Keying},
        {"keyed", keyed_},         {"broker", info_.Broker},
    };
}

TApiAnswer TStation::Status() { return {200, StatusJson()}; }

TApiAnswer TStation::ChangeStatus(const TStatusChange& change) {
    if (change.Paused) paused_ = *change.Paused;
    if (change.Amplitude) amplitude_ = *change.Amplitude;
    json status = StatusJson();
    Emit("status", status);
    return {200, status};
}

TApiAnswer TStation::History(std::int64_t limit, std::optional<std::int64_t> before) {
    json entries = json::array();
    for (const TEntry& entry : database_.History(limit, before)) entries.push_back(EntryJson(entry));
    return {200, {{"entries", entries}}};
}

TApiAnswer TStation::Contacts() {
    json contacts = json::array();
    for (const TContact& contact : database_.Contacts()) contacts.push_back(ContactJson(contact));
    return {200, {{"contacts", contacts}}};
}

TApiAnswer TStation::Contact(const std::string& name) {
    const auto contact = database_.FindContact(name);
    if (!contact) return Error(404, "unknown contact " + signal::QuotedEntry(name));
    return {200, ContactJson(*contact)};
}

TApiAnswer TStation::CreateContact(const TContact& contact) {
    if (database_.FindContact(contact.Name))
        return Error(409, "contact " + signal::QuotedEntry(contact.Name) + " exists; PUT replaces it");
    if (auto problem = database_.PutContact(contact)) return Error(400, *problem);
    return {201, ContactJson(contact)};
}

TApiAnswer TStation::ReplaceContact(const TContact& contact) {
    if (auto problem = database_.PutContact(contact)) return Error(400, *problem);
    return {200, ContactJson(contact)};
}

TApiAnswer TStation::DeleteContact(const std::string& name) {
    if (!database_.DeleteContact(name)) return Error(404, "unknown contact " + signal::QuotedEntry(name));
    return {204, nullptr};
}

}  // namespace tonkarel::station
