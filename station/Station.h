#pragma once
// The station's logic, on the one logic thread: the queue in its database, what the sound path
// takes from it and what the listener hears, pause and level, and the answers to the API. The
// HTTP and MQTT threads reach it only through its inbox.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "signal/CallSource.h"
#include "signal/PlayedTimeline.h"
#include "station/ApiRequests.h"
#include "station/StationDatabase.h"

namespace tonkarel::station {

struct TApiAnswer {
    int Status = 200;
    nlohmann::json Body;  // null for no body
};

struct TStationInfo {
    std::string Name;
    std::string Device;
    std::string Keying = "none";
    std::uint32_t SampleRate = 22025;
    bool Broker = false;  // on an MQTT broker, so that it can page other stations
};

class TStation final : public signal::TCallSource {
public:
    TStation(TStationDatabase& database, TStationInfo info, std::uint8_t amplitude);

    // Every event ("queued", "on air", "done", "removed", "moved", "error", "key down", "key up",
    // "status"), with its data.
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

    // The API.
    TApiAnswer QueueCalls(const TCallRequest& request, const std::string& source);
    TApiAnswer Queue(std::int64_t limit);
    TApiAnswer RemoveEntry(std::int64_t id);
    TApiAnswer MoveEntry(std::int64_t id, std::int64_t to);
    TApiAnswer Status();
    TApiAnswer ChangeStatus(const TStatusChange& change);
    TApiAnswer History(std::int64_t limit, std::optional<std::int64_t> before);
    TApiAnswer Contacts();
    TApiAnswer Contact(const std::string& name);
    TApiAnswer CreateContact(const TContact& contact);
    TApiAnswer ReplaceContact(const TContact& contact);
    TApiAnswer DeleteContact(const std::string& name);

    nlohmann::json StatusJson();
    std::int64_t Waiting() const { return database_.WaitingCount(); }
    // Whether a call has been taken and not yet wholly played.

private:
    void Emit(std::string_view name, const nlohmann::json& data);
    // The entries a request stands for, or why there are none.
    std::variant<std::vector<TNewEntry>, std::string> Resolve(const TCallRequest& request);

    TStationDatabase& database_;
    TStationInfo info_;
    std::uint8_t amplitude_;
    bool paused_ = false;
    bool keyed_ = false;
    // The entries taken and not yet done, by the timeline's id of each.
    std::map<std::uint64_t, std::int64_t> taken_;
    std::uint64_t takenCount_ = 0;
    std::optional<TEntry> onAir_;
    double onAirSeconds_ = 0;  // how long the call on air lasts
};

}  // namespace tonkarel::station
