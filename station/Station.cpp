/*
 * Takes calls from the waiting queue, follows them on air until they are done, and answers the API
 * about them. TakeFirstCall moves an entry from queue_ to taken_, Heard moves it on as timeline
 * events arrive, and Finish drops it. State changes in memory first; the matching database write
 * is handed to the record keeper and an event goes out through Emit, so neither waits for the
 * disk. The members have no lock here, so work from another thread has to come in through OnLogic.
 */
#include "station/Station.h"

#include <algorithm>

#include "signal/CallNumber.h"
#include "station/ApiJson.h"
#include "station/CallInstant.h"
#include "station/LogicInbox.h"
#include "station/RecordKeeper.h"
#include "station/StationDatabase.h"

namespace tonkarel::station {
namespace {

using nlohmann::json;

// Keys under which the state is stored: with another text, values already in a database would no
// longer be found.
constexpr const char* PausedValue = "paused";
constexpr const char* AmplitudeValue = "amplitude";

}  // namespace

TStationStart ReadStationStart(TStationDatabase& database, std::uint8_t amplitude) {
    TStationStart start;
    // Requeued before loading, so that the list read next reflects the change.
    start.Requeued = database.RequeueUnfinished();
    start.Waiting = database.LoadWaiting();
    start.Paused = database.StateValue(PausedValue).value_or(0) != 0;
    const std::int64_t stored = database.StateValue(AmplitudeValue).value_or(amplitude);
    // Checked before narrowing: a stored 300 would otherwise turn into 44. Anything outside 1 to
    // 255 gives way to the caller's level.
    start.Amplitude = stored >= 1 && stored <= 255 ? static_cast<std::uint8_t>(stored) : amplitude;
    return start;
}

TStation::TStation(TRecordKeeper& records, TLogicInbox& inbox, TStationInfo info, TStationStart start)
    : records_(records), inbox_(inbox), info_(std::move(info)), amplitude_(start.Amplitude), paused_(start.Paused) {
    for (TEntry& entry : start.Waiting) queue_.Add(std::move(entry));
}

void TStation::Emit(std::string_view name, const json& data) {
    if (OnEvent) OnEvent(name, data);
}

bool TStation::OnLogic(std::function<void()> job) { return inbox_.Post(std::move(job)); }

// Entries that expired are recorded and announced even when no call is left to return.
std::optional<std::string> TStation::TakeFirstCall() {
    std::vector<TEntry> expired;
    std::optional<TEntry> entry = queue_.TakeNext(Now(), expired);
    for (TEntry& gone : expired) {
        const TTimestamp now = Now();
        // The id and time are captured by value, since the record runs later on the keeper's
        // thread, when this entry is gone.
        records_.Record(
            [id = gone.Id, now](TStationDatabase& database) { database.MarkLeft(id, TEntryState::Expired, now); });
        gone.State = TEntryState::Expired;
        gone.Done = now;
        Emit("expired", EntryJson(gone));
    }
    if (!entry) return std::nullopt;
    entry->State = TEntryState::Taken;
    schedules_.erase(entry->Id);
    const std::string call = entry->Call;
    // The key is a running count of calls taken. Heard looks entries up by timeline id, so the two
    // numberings must keep in step.
    taken_[takenCount_++] = std::move(*entry);
    return call;
}

void TStation::CallRejected(std::string_view entry, std::string_view reason) {
    // Entries are checked before they are queued, so this is a fault of our own.
    Emit("error", {{"error", "queued entry " + signal::QuotedEntry(entry) + " dropped: " + std::string(reason)}});
}

void TStation::GoOnAir(std::uint64_t timelineId, TTimestamp now, std::uint64_t samples) {
    TEntry& entry = taken_.at(timelineId);
    entry.State = TEntryState::OnAir;
    entry.OnAir = now;
    ++entry.TimesOnAir;
    onAir_ = timelineId;
    // At a SampleRate of 48000, 120000 samples make 2.5 s, shown as 2500 ms.
    onAirSeconds_ = static_cast<double>(samples) / info_.SampleRate;
    records_.Record([id = entry.Id, now](TStationDatabase& database) { database.MarkOnAir(id, now); });
    json shown = EntryJson(entry);
    shown["duration_ms"] = static_cast<std::int64_t>(onAirSeconds_ * 1000);
    Emit("on air", shown);
}

void TStation::Finish(std::uint64_t timelineId, TTimestamp now) {
    // Moved out before the erase, because the record and the event still need the entry.
    TEntry entry = std::move(taken_.at(timelineId));
    taken_.erase(timelineId);
    if (onAir_ == timelineId) onAir_.reset();
    entry.State = TEntryState::Done;
    entry.Done = now;
    records_.Record([id = entry.Id, now](TStationDatabase& database) { database.MarkDone(id, now); });
    Emit("done", EntryJson(entry));
}

void TStation::Heard(const signal::TTimelineEvent& event) {
    const std::uint64_t id = event.Entry.Id;
    // Events for entries not taken here, or already finished, are ignored.
    if (!taken_.count(id)) return;
    // First and Last are both part of the call: 100 to 199 is 100 samples.
    const std::uint64_t samples = event.Entry.Last - event.Entry.First + 1;
    const TTimestamp now = Now();
    if (event.Step == signal::TTimelineStep::OnAir) {
        // The buffer that starts this call may still end the one before: this one is on air in
        // the records once that one is done.
        if (onAir_)
            nextOnAir_.push_back({id, samples});
        else
            GoOnAir(id, now, samples);
        return;
    }
    if (onAir_ == id) {
        Finish(id, now);
        // The call held back takes over with the same timestamp, so its start in the records
        // matches the end of the one before.
        if (!nextOnAir_.empty()) {
            const TWaitingOnAir next = nextOnAir_.front();
            nextOnAir_.pop_front();
            GoOnAir(next.TimelineId, now, next.Samples);
        }
        return;
    }
    // Done before the one ahead of it (not in stream order; kept whole all the same).
    const auto waiting = std::find_if(nextOnAir_.begin(), nextOnAir_.end(),
                                      [id](const TWaitingOnAir& next) { return next.TimelineId == id; });
    if (waiting != nextOnAir_.end()) nextOnAir_.erase(waiting);
    TEntry& entry = taken_.at(id);
    // A call that was still held back never passed through GoOnAir. Its time on air is recorded
    // here, ahead of the done record that Finish adds.
    if (entry.State != TEntryState::OnAir) {
        ++entry.TimesOnAir;
        records_.Record([entryId = entry.Id, now](TStationDatabase& database) { database.MarkOnAir(entryId, now); });
    }
    Finish(id, now);
}

// Looks only at the head of the queue: a schedule further back stays unseen until its entry comes
// first.
std::optional<TCallSchedule> TStation::NextCallSchedule() {
    if (schedules_.empty()) return std::nullopt;
    const std::vector<TEntry> next = queue_.First(1);
    if (next.empty()) return std::nullopt;
    const auto found = schedules_.find(next.front().Id);
    if (found == schedules_.end()) return std::nullopt;
    return found->second;
}

void TStation::NextCallLate(std::int64_t lateMs, bool refused) {
    const std::vector<TEntry> next = queue_.First(1);
    if (next.empty()) return;
    json late = EntryJson(next.front());
    late["late_ms"] = lateMs;
    late["refused"] = refused;
    Emit("late", late);
    // Forgotten once reported, so NextCallSchedule stops returning it. A refused call is also
    // removed from the queue, with a reply that does nothing because nobody asked.
    schedules_.erase(next.front().Id);
    if (refused) RemoveEntry(next.front().Id, TApiReply([](TApiAnswer) {}));
}

void TStation::KeyChanged(bool keyed) {
    keyed_ = keyed && info_.CanKey;
    Emit(keyed ? "key down" : "key up", StatusJson());
}

json TStation::StatusJson() {
    json onAir = nullptr;
    if (onAir_) {
        const TEntry& entry = taken_.at(*onAir_);
        onAir = EntryJson(entry);
        const TTimestamp elapsed = entry.OnAir ? Now() - *entry.OnAir : 0;
        // Elapsed time is in milliseconds: 1000 ms into a 2.5 s call gives 0.4. The cap holds when
        // the done event comes later than the computed end, and a zero length is never divided by.
        if (onAirSeconds_ > 0) onAir["progress"] = std::min(1.0, static_cast<double>(elapsed) / (onAirSeconds_ * 1000));
        onAir["duration_ms"] = static_cast<std::int64_t>(onAirSeconds_ * 1000);
        onAir["elapsed_ms"] = elapsed;
    }
    return {
        {"station", info_.Name},
        {"state", onAir_   ? "on air"
                  : keyed_ ? "keyed"
                           : "idle"},
        {"on_air", onAir},
        {"paused", paused_},
        {"amplitude", amplitude_},
        {"waiting", queue_.Size()},
        {"device", info_.Device},
        {"keying", info_.Keying},
        {"keyed", keyed_},
        {"broker", info_.Broker},
        {"database", databaseProblem_ ? json(*databaseProblem_) : json("ok")},
        {"clock_synchronised", SystemClockSynchronised()},
    };
}

TApiAnswer TStation::Status() { return {200, StatusJson()}; }

TApiAnswer TStation::ChangeStatus(const TStatusChange& change) {
    // Pause and level take effect at once, whatever the database does; they are stored behind.
    if (change.Paused) {
        paused_ = *change.Paused;
        records_.Record(
            [paused = paused_](TStationDatabase& database) { database.SetStateValue(PausedValue, paused ? 1 : 0); });
    }
    if (change.Amplitude) {
        amplitude_ = *change.Amplitude;
        records_.Record([amplitude = amplitude_](TStationDatabase& database) {
            database.SetStateValue(AmplitudeValue, amplitude);
        });
    }
    // Built after both changes, so the event and the answer show the same new state.
    json status = StatusJson();
    Emit("status", status);
    return {200, status};
}

// Taken calls come first, without a position, and do not count towards the limit. With two taken,
// five waiting and a limit of 3, the positions are null, null, 0, 1, 2, while "waiting" still says
// 5.
TApiAnswer TStation::Queue(std::int64_t limit) {
    json entries = json::array();
    for (const auto& [timelineId, entry] : taken_) {
        json shown = EntryJson(entry);
        shown["position"] = nullptr;
        entries.push_back(std::move(shown));
    }
    std::int64_t position = 0;
    for (const TEntry& entry : queue_.First(limit)) {
        json shown = EntryJson(entry);
        shown["position"] = position++;
        entries.push_back(std::move(shown));
    }
    return {200, {{"waiting", queue_.Size()}, {"entries", entries}}};
}

void TStation::DatabaseChanged(const std::optional<std::string>& problem, std::size_t caughtUp) {
    // Posted as a job so that databaseProblem_ is changed where StatusJson reads it; the arguments
    // are copied because the caller's may be gone by then.
    OnLogic([this, problem, caughtUp] {
        databaseProblem_ = problem;
        if (problem)
            Emit("database", {{"error", "the database cannot be written (" + *problem +
                                            "); calls already accepted keep going out, new ones are refused "
                                            "until it is back"}});
        else
            Emit("database", {{"ok", true}, {"caught_up", caughtUp}});
    });
}

}  // namespace tonkarel::station
