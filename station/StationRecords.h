#pragma once
// What the station keeps: queued and sent calls, and the contacts and groups that name them.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonkarel::station {

// A pager holds up to four call numbers, labelled A to D.
inline constexpr std::array<char, 4> AddressLabels{'A', 'B', 'C', 'D'};

// Where an entry stands. Waiting entries may be moved or removed; once taken by the sound path
// an entry goes on to be sent.
enum class TEntryState { Waiting, Taken, OnAir, Done, Removed, Expired };

std::string_view StateName(TEntryState state);
std::optional<TEntryState> StateForName(std::string_view name);

// Milliseconds since the epoch, UTC.
using TTimestamp = std::int64_t;
TTimestamp Now();
// "2026-12-18T13:20:01.123Z"
std::string IsoTime(TTimestamp time);
// The instant of such a time (seconds' fractions and a +HH:MM offset allowed), or nothing.
std::optional<TTimestamp> ParseIsoTime(std::string_view text);

struct TEntry {
    std::int64_t Id = 0;
    std::string Call;
    std::optional<std::string> Contact;
    std::optional<std::string> Address;
    std::string Source;
    TEntryState State = TEntryState::Waiting;
    TTimestamp Queued = 0;
    std::optional<TTimestamp> OnAir;
    std::optional<TTimestamp> Done;
    std::int64_t TimesOnAir = 0;        // more than one after a restart resent it
    int Priority = 0;                   // 0 to 4; higher goes first, in order of queueing within one
    std::optional<TTimestamp> Expires;  // never sent after this
    double Rank = 0;                    // the order within a priority
};

// A call to queue, its contact already resolved.
struct TNewEntry {
    std::string Call;
    std::optional<std::string> Contact;
    std::optional<std::string> Address;
    int Priority = 0;
    std::optional<TTimestamp> Expires;
};

struct TQueuedEntry {
    std::int64_t Id = 0;
    std::string Call;
    std::int64_t Position = 0;  // among the waiting entries, 0 being the next to go
    double Rank = 0;
};

// A person with up to four call numbers, or a group whose members are such contacts.
struct TContact {
    std::string Name;
    std::array<std::optional<std::string>, 4> Numbers;  // A to D
    std::vector<std::string> Members;
    std::string Note;

    bool IsGroup() const { return !Members.empty(); }
};

}  // namespace tonkarel::station
