// The station's API requests that reach the database: each goes to the record keeper, which
// commits it (or refuses it, with nothing committed) and answers; what the queue in memory must
// learn of it comes back to the logic thread.

#include <algorithm>
#include <variant>

#include "signal/CallNumber.h"
#include "station/ApiJson.h"
#include "station/RecordKeeper.h"
#include "station/Station.h"
#include "station/StationDatabase.h"

namespace tonkarel::station {
namespace {

using nlohmann::json;

TApiAnswer Error(int status, std::string_view text) { return {status, ErrorJson(text)}; }

std::string IdText(std::int64_t id) { return "entry " + std::to_string(id); }

// The answer to a request the database refused: nothing of it was committed.
std::function<void(const std::string&)> Refused(TApiReply reply) {
    // Holds its own copy of the reply, since it may run after the method that made it has
    // returned.
    return [reply](const std::string& problem) {
        reply(Error(503, "the station cannot store this now (" + problem + "); nothing was changed; try again"));
    };
}

// Empty text is not a number, so an empty name gets the plain "unknown contact" answer.
bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The entries a request stands for, or why there are none.
std::variant<std::vector<TNewEntry>, std::string> Resolve(TStationDatabase& database, const TCallRequest& request,
                                                          TTimestamp now) {
    std::vector<TNewEntry> once;
    std::optional<TTimestamp> expires = request.ExpiresAt;
    // When both are given, the relative expiry replaces the absolute one.
    if (request.ExpiresInSeconds) expires = now + *request.ExpiresInSeconds * 1000;
    if (request.Call) {
        once.push_back({*request.Call, std::nullopt, std::nullopt, request.Priority, expires});
    } else {
        // A request without a Call must name a Contact, which is read here without a check.
        const auto contact = database.FindContact(*request.Contact);
        if (!contact) {
            // Digits that name no contact were probably meant as a call number, so the answer says
            // what one looks like.
            if (AllDigits(*request.Contact))
                return signal::QuotedEntry(*request.Contact) +
                       " is no contact, and a call number has six decimal digits";
            return "unknown contact " + signal::QuotedEntry(*request.Contact);
        }
        std::vector<TContact> people;
        if (contact->IsGroup()) {
            // A member that is not found is left out; the request fails only if nobody remains.
            for (const std::string& member : contact->Members)
                if (auto person = database.FindContact(member)) people.push_back(std::move(*person));
        } else {
            people.push_back(*contact);
        }
        if (people.empty()) return "group " + signal::QuotedEntry(contact->Name) + " has no members";
        // One person without a fitting number fails the whole request, so the others of a group
        // are not queued without them.
        for (const TContact& person : people) {
            std::optional<std::size_t> slot;
            if (request.Address) {
                // The label becomes an index, 'C' - 'A' = 2, so Address must be one of A to D to
                // stay inside Numbers.
                slot = static_cast<std::size_t>(*request.Address - 'A');
                if (!person.Numbers[*slot])
                    return "contact " + signal::QuotedEntry(person.Name) + " has no address " +
                           std::string(1, *request.Address);
            } else {
                // Without a label the first number present is used: a contact with only B and D
                // gives slot 1, so B.
                for (std::size_t i = 0; i < person.Numbers.size() && !slot; ++i)
                    if (person.Numbers[i]) slot = i;
            }
            if (!slot) return "contact " + signal::QuotedEntry(person.Name) + " has no call number";
            once.push_back(
                {*person.Numbers[*slot], person.Name, std::string(1, AddressLabels[*slot]), request.Priority, expires});
        }
    }
    std::vector<TNewEntry> entries;
    // Repeats the whole round, not each call: members X and Y with Repeat 2 are queued as X, Y, X,
    // Y.
    for (int i = 0; i < request.Repeat; ++i) entries.insert(entries.end(), once.begin(), once.end());
    return entries;
}

}  // namespace

// Resolves and stores the calls in one database request, then passes the stored entries to the
// logic thread, where Accepted puts them in the queue and answers. A problem found by Resolve is
// answered with 400 before anything is stored.
void TStation::QueueCalls(const TCallRequest& request, const std::string& source, TApiReply reply) {
    records_.Request(
        [this, request, source, reply](TStationDatabase& database) {
            const TTimestamp now = Now();
            auto resolved = Resolve(database, request, now);
            if (const auto* problem = std::get_if<std::string>(&resolved)) return reply(Error(400, *problem));
            if (!reply.Begin()) return;  // its asker was told to try again
            const auto& wanted = std::get<std::vector<TNewEntry>>(resolved);
            const TKeyedAppend appended = database.AppendKeyed(wanted, source, now, request.Key);
            // Committed: from here on the answer is 201, however the rest goes.
            std::vector<TEntry> entries;
            for (std::size_t i = 0; i < appended.Queued.size(); ++i) {
                TEntry entry;
                entry.Id = appended.Queued[i].Id;
                entry.Call = appended.Queued[i].Call;
                // Queued[i] stands for wanted[i], in the same order. For a replay only Id and Call
                // are filled in, which is all that Accepted then reads.
                if (!appended.Replayed) {
                    const TNewEntry& made = wanted[i];
                    entry.Contact = made.Contact;
                    entry.Address = made.Address;
                    entry.Source = source;
                    entry.Queued = now;
                    entry.Priority = made.Priority;
                    entry.Expires = made.Expires;
                    entry.Rank = appended.Queued[i].Rank;
                }
                entries.push_back(std::move(entry));
            }
            const bool replayed = appended.Replayed;
            // The instant is the first entry's; those after it follow it as they come.
            std::optional<TCallSchedule> schedule;
            if (request.AtMs) schedule = TCallSchedule{*request.AtMs, request.RefuseLate};
            // A false result means that the logic thread did not take the work. The entries are
            // stored all the same, so the answer below is still 201, with null positions because
            // the queue was not asked.
            if (!OnLogic([this, entries, replayed, reply, schedule] {
                    // Set before Accepted adds the entry, so that it is not in the queue without
                    // its instant. A replay leaves the schedules as they are.
                    if (schedule && !replayed && !entries.empty()) schedules_[entries.front().Id] = *schedule;
                    Accepted(entries, replayed, reply);
                })) {
                json queued = json::array();
                for (const TQueuedEntry& entry : appended.Queued)
                    queued.push_back({{"id", entry.Id}, {"call", entry.Call}, {"position", nullptr}});
                reply({201, {{"queued", queued}}});
            }
        },
        Refused(reply));
}

// Must run on the logic thread, as it changes the queue. The entries are added before the first
// position is read, so the positions reflect the whole request.
void TStation::Accepted(const std::vector<TEntry>& entries, bool replayed, const TApiReply& reply) {
    if (!replayed)
        for (const TEntry& entry : entries) queue_.Add(entry);
    json queued = json::array();
    for (const TEntry& entry : entries) {
        // Nothing here for an entry that is no longer waiting, as a replayed one may well be; the
        // answer then carries null.
        const std::optional<std::int64_t> position = queue_.Position(entry.Id);
        queued.push_back(
            {{"id", entry.Id}, {"call", entry.Call}, {"position", position ? json(*position) : json(nullptr)}});
        // A replay queued nothing new, so it makes no event.
        if (replayed) continue;
        // Relies on the Add above for Find to have the entry.
        json event = EntryJson(*queue_.Find(entry.Id));
        event["position"] = position ? json(*position) : json(nullptr);
        Emit("queued", event);
    }
    json body{{"queued", queued}};
    if (replayed) body["replayed"] = true;
    reply({201, body});
}

// Picks the answer for an id that the queue does not have. Entries in taken_ are known in memory
// and get 409 at once; otherwise the database is asked, and a stored entry gets 409 whatever its
// state, an unknown id 404.
void TStation::NotWaiting(std::int64_t id, const TApiReply& reply) {
    const bool inFlight =
        std::any_of(taken_.begin(), taken_.end(), [id](const auto& taken) { return taken.second.Id == id; });
    if (inFlight) return reply(Error(409, IdText(id) + " is no longer waiting"));
    records_.Request(
        [id, reply](TStationDatabase& database) {
            reply(database.Find(id) ? Error(409, IdText(id) + " is no longer waiting")
                                    : Error(404, "no " + IdText(id)));
        },
        Refused(reply));
}

void TStation::RemoveEntry(std::int64_t id, TApiReply reply) {
    std::optional<TEntry> entry = queue_.Remove(id);
    if (!entry) return NotWaiting(id, reply);
    // Out of the queue while the database takes the change, so that it cannot go on air
    // meanwhile; back in its place if the database refuses.
    const auto reinstate = [this, kept = *entry] { OnLogic([this, kept] { queue_.Add(kept); }); };
    records_.Request(
        [this, id, reply, reinstate](TStationDatabase& database) {
            // The asker has already been told to try again, so nothing is stored and the entry
            // returns to the queue.
            if (!reply.Begin()) return reinstate();
            database.MarkLeft(id, TEntryState::Removed, Now());
            // The database work does not run on the logic thread, so the event is handed over to
            // it.
            OnLogic([this, id] { Emit("removed", {{"id", id}}); });
            reply({204, nullptr});
        },
        [reply, reinstate](const std::string& problem) {
            // Sent on its way before the answer says that nothing was changed.
            reinstate();
            Refused(reply)(problem);
        });
}

// The move is worked out on the queue, stored by the database, and only then made in the queue, so
// a refused write leaves the old order in memory.
void TStation::MoveEntry(std::int64_t id, std::int64_t to, TApiReply reply) {
    if (!queue_.Find(id)) return NotWaiting(id, reply);
    std::optional<TAirQueue::TPlace> place = queue_.PlaceFor(id, to);
    if (!place) {
        // No room left between the neighbours: the order is spread out again first.
        const auto ranks = queue_.Renumber();
        // The new ranks must be stored too, because the moved entry's rank is chosen among them.
        records_.Record([ranks](TStationDatabase& database) {
            for (const TAirQueue::TOrder& order : ranks) database.SetOrder(order.Id, order.Priority, order.Rank);
        });
        // The spread-out ranks must yield a place this time: the request below reads it without a
        // check.
        place = queue_.PlaceFor(id, to);
    }
    records_.Request(
        [this, id, place = *place, reply](TStationDatabase& database) {
            if (!reply.Begin()) return;
            database.SetOrder(id, place.Priority, place.Rank);
            OnLogic([this, id, place, reply] {
                // The entry may have been taken or removed while the database stored its new
                // order.
                if (!queue_.Find(id)) return reply(Error(409, IdText(id) + " is no longer waiting"));
                queue_.Reorder(id, place.Priority, place.Rank);
                // Read again after the reorder, since the queue may have changed since PlaceFor;
                // the planned position is only a fallback.
                const json moved{{"id", id}, {"position", queue_.Position(id).value_or(place.Position)}};
                Emit("moved", moved);
                reply({200, moved});
            });
        },
        Refused(reply));
}

// The reading methods do not call reply.Begin(); those that change the database call it before
// their first write.
void TStation::History(std::int64_t limit, std::optional<std::int64_t> before, TApiReply reply) {
    records_.Request(
        [limit, before, reply](TStationDatabase& database) {
            json entries = json::array();
            for (const TEntry& entry : database.History(limit, before)) entries.push_back(EntryJson(entry));
            reply({200, {{"entries", entries}}});
        },
        Refused(reply));
}

void TStation::Contacts(TApiReply reply) {
    records_.Request(
        [reply](TStationDatabase& database) {
            json contacts = json::array();
            for (const TContact& contact : database.Contacts()) contacts.push_back(ContactJson(contact));
            reply({200, {{"contacts", contacts}}});
        },
        Refused(reply));
}

void TStation::Contact(const std::string& name, TApiReply reply) {
    // The name is captured as a copy, since the caller's string may be gone when the request runs.
    records_.Request(
        [name, reply](TStationDatabase& database) {
            const auto contact = database.FindContact(name);
            if (!contact) return reply(Error(404, "unknown contact " + signal::QuotedEntry(name)));
            reply({200, ContactJson(*contact)});
        },
        Refused(reply));
}

void TStation::CreateContact(const TContact& contact, TApiReply reply) {
    records_.Request(
        [contact, reply](TStationDatabase& database) {
            // This check is what sets creating apart from replacing: both go on to PutContact.
            if (database.FindContact(contact.Name))
                return reply(Error(409, "contact " + signal::QuotedEntry(contact.Name) + " exists; PUT replaces it"));
            if (!reply.Begin()) return;
            if (auto problem = database.PutContact(contact)) return reply(Error(400, *problem));
            reply({201, ContactJson(contact)});
        },
        Refused(reply));
}

// Does not look for an existing contact first, so a name not stored before is also answered with
// 200.
void TStation::ReplaceContact(const TContact& contact, TApiReply reply) {
    records_.Request(
        [contact, reply](TStationDatabase& database) {
            if (!reply.Begin()) return;
            if (auto problem = database.PutContact(contact)) return reply(Error(400, *problem));
            reply({200, ContactJson(contact)});
        },
        Refused(reply));
}

void TStation::DeleteContact(const std::string& name, TApiReply reply) {
    records_.Request(
        [name, reply](TStationDatabase& database) {
            if (!reply.Begin()) return;
            // The deletion itself reports whether the name was there, so no lookup comes before
            // it.
            if (!database.DeleteContact(name)) return reply(Error(404, "unknown contact " + signal::QuotedEntry(name)));
            reply({204, nullptr});
        },
        Refused(reply));
}

}  // namespace tonkarel::station
