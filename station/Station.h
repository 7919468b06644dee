#pragma once
// The station's logic, on the one logic thread: the waiting calls in memory, what the sound path
// takes from them and what the listener hears, pause and level, and the answers to the API. The
// database is written behind it by the record keeper: the sound path never waits on SQLite. The
// HTTP and MQTT threads reach it only through its inbox.
//
// What a caller is told was queued has been committed first; a request the database cannot take
// is answered 503 with nothing committed, while the calls already accepted keep going out.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signal/CallSource.h"
#include "signal/PlayedTimeline.h"
#include "signal/SignalState.h"
#include "station/AirQueue.h"
#include "station/ApiReply.h"
#include "station/ApiRequests.h"
#include "station/StationRecords.h"

namespace tonkarel::station {

class TLogicInbox;
class TRecordKeeper;
class TStationDatabase;

struct TStationInfo {
    std::string Name;
    std::string Device;
    std::string Keying = "none";
    std::uint32_t SampleRate = signal::DefaultSampleRate;
    bool Broker = false;  // on an MQTT broker, so that it can page other stations
    bool CanKey = false;  // false with keying "none": the status never says keyed then
};

// What the station starts from: read from the database before the keeper takes it.
struct TStationStart {
    std::vector<TEntry> Waiting;  // in the order they go
    bool Paused = false;
    std::uint8_t Amplitude = 100;
    std::int64_t Requeued = 0;  // calls cut short last time, queued again at the front
};
// Brings the calls cut short by the last stop back to the front and reads the rest; `amplitude`
// is the level when none was stored.
TStationStart ReadStationStart(TStationDatabase& database, std::uint8_t amplitude);

// When a queued call is to go on air (see TCallRequest::AtMs).
struct TCallSchedule {
    std::int64_t AtMs = 0;
    bool RefuseLate = false;
};

class TStation final : public signal::TCallSource {
public:
    TStation(TRecordKeeper& records, TLogicInbox& inbox, TStationInfo info, TStationStart start);

    // Every event ("queued", "on air", "done", "removed", "moved", "expired", "error", "key down",
    // "key up", "status", "database"), with its data.
    std::function<void(std::string_view name, const nlohmann::json& data)> OnEvent;

    // The sound path.
    bool QueueHeld() const override { return paused_; }
    std::optional<std::string> TakeFirstCall() override;
    void CallRejected(std::string_view entry, std::string_view reason) override;
    // A call taken went on air or was wholly played; timeline ids count the calls taken.
    void Heard(const signal::TTimelineEvent& event);
    // The transmitter was keyed or released.
    void KeyChanged(bool keyed);
    std::uint8_t Amplitude() const { return amplitude_; }
    // Calls in step: the instant of the next waiting call, when it has one; that call cannot meet
    // it by `lateMs` (refused: it leaves the queue unsent).
    std::optional<TCallSchedule> NextCallSchedule();
    void NextCallLate(std::int64_t lateMs, bool refused);

    // The API. Each request is answered through its reply exactly once, perhaps later and from
    // the record keeper's thread.
    void QueueCalls(const TCallRequest& request, const std::string& source, TApiReply reply);
    TApiAnswer Queue(std::int64_t limit);
    void RemoveEntry(std::int64_t id, TApiReply reply);
    void MoveEntry(std::int64_t id, std::int64_t to, TApiReply reply);
    TApiAnswer Status();
    TApiAnswer ChangeStatus(const TStatusChange& change);
    void History(std::int64_t limit, std::optional<std::int64_t> before, TApiReply reply);
    void Contacts(TApiReply reply);
    void Contact(const std::string& name, TApiReply reply);
    void CreateContact(const TContact& contact, TApiReply reply);
    void ReplaceContact(const TContact& contact, TApiReply reply);
    void DeleteContact(const std::string& name, TApiReply reply);

    // The database failed (with the problem) or is back; from any thread.
    void DatabaseChanged(const std::optional<std::string>& problem, std::size_t caughtUp);

    nlohmann::json StatusJson();
    std::int64_t Waiting() const { return queue_.Size(); }

private:
    void Emit(std::string_view name, const nlohmann::json& data);
    // Runs on the logic thread, later; false when the inbox is closed.
    bool OnLogic(std::function<void()> job);
    void Accepted(const std::vector<TEntry>& entries, bool replayed, const TApiReply& reply);
    void GoOnAir(std::uint64_t timelineId, TTimestamp now, std::uint64_t samples);
    void Finish(std::uint64_t timelineId, TTimestamp now);
    // Takes an entry off the queue to remove it; false when it is not waiting (answered then).
    // Answers a request about an entry that is not waiting: 409 if it exists, 404 if not.
    void NotWaiting(std::int64_t id, const TApiReply& reply);

    TRecordKeeper& records_;
    TLogicInbox& inbox_;
    TStationInfo info_;
    TAirQueue queue_;
    std::uint8_t amplitude_;
    bool paused_ = false;
    bool keyed_ = false;
    std::optional<std::string> databaseProblem_;
    // The entries taken and not yet done, by the timeline's id of each.
    std::map<std::uint64_t, TEntry> taken_;
    std::uint64_t takenCount_ = 0;
    std::optional<std::uint64_t> onAir_;  // the timeline id of the call on air in the records
    double onAirSeconds_ = 0;             // how long it lasts
    // Calls whose first sample has been heard while the one before was not yet done: on air in
    // the records only once that one is, so that one call at a time is on air.
    struct TWaitingOnAir {
        std::uint64_t TimelineId = 0;
        std::uint64_t Samples = 0;
    };
    std::deque<TWaitingOnAir> nextOnAir_;
    std::map<std::int64_t, TCallSchedule> schedules_;  // by entry id, while it waits
};

}  // namespace tonkarel::station
