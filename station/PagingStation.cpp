/*
 * Assembles a running station from its database, logic, HTTP interface and optional MQTT link, and
 * runs the on-air engine over it. The engine pulls calls through TStationFeed and reports back
 * through TStationListener, both thin adapters over the one TStation. Events leave the station
 * through OnEvent, which logs them and passes them to the event stream and the broker.
 * Construction goes from the lock and the database outwards to the network; closing shuts the
 * inbox and the event stream first, then the HTTP server, then the broker link.
 */
#include "station/PagingStation.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "settings/SettingsFile.h"
#include "station/AccessToken.h"
#include "station/MqttLink.h"
#include "station/MqttLinkNetworkPage.h"
#include "station/RecordKeeper.h"
#include "station/Station.h"
#include "station/StationDatabase.h"
#include "station/StationLock.h"
#include "station/StationLog.h"

namespace tonkarel::station {
namespace {

// A one-line account of an event for the log.
std::string EventLine(std::string_view name, const nlohmann::json& data) {
    // The tests run from the most specific outcome to the plainest, and the first that fits
    // returns. A "queued" event with call "12", id 7 and source "web" passes them all and reads
    // "queued 12 (entry 7, from web)".
    std::string line(name);
    // Only a recovery is told this way; a database event with an error falls through to the
    // general error line.
    if (name == "database" && !data.contains("error"))
        return "the database is back; " + std::to_string(data.value("caught_up", 0)) + " record(s) written late";
    if (data.contains("call") && data["call"].is_string()) line += " " + data["call"].get<std::string>();
    if (data.contains("error") && data["error"].is_string()) return line + ": " + data["error"].get<std::string>();
    if (name == "status")
        return line + ": paused " + (data.value("paused", false) ? "yes" : "no") + ", amplitude " +
               std::to_string(data.value("amplitude", 0));
    // Tested before the id, so a late call's line carries its delay and outcome but no entry
    // number.
    if (data.contains("late_ms"))
        return line + " missed its instant by " + data["late_ms"].dump() + " ms; " +
               (data.value("refused", false) ? "refused" : "sent at once");
    if (!data.contains("id")) return line;
    line += " (entry " + data["id"].dump();
    if (data.contains("contact") && data["contact"].is_string()) line += ", " + data["contact"].get<std::string>();
    if (data.contains("source") && name == "queued") line += ", from " + data["source"].get<std::string>();
    return line + ")";
}

// The station's queue as the engine's feed: it never ends, so the station streams until stopped,
// and its calls not sent stay in its database rather than being named.
class TStationFeed final : public onair::TCallFeed {
public:
    explicit TStationFeed(TStation& station) : station_(station) {}

    void Attach(platform::HWND, platform::UINT) override {}
    void Poll() override {}
    bool Ended() const override { return false; }
    bool ReadyToStart() const override { return true; }
    // Constant, like Queued above: waiting calls are not shown to the engine here, which gets them
    // one at a time from TakeFirstCall.
    bool Empty() const override { return true; }
    std::vector<std::string> Queued() const override { return {}; }
    std::optional<onair::TFeedProblem> Problem() const override { return std::nullopt; }
    std::optional<std::uint8_t> Level() const override { return station_.Amplitude(); }

    std::optional<onair::TCallInstant> NextCallInstant() const override {
        const auto schedule = station_.NextCallSchedule();
        if (!schedule) return std::nullopt;
        // AtMs counts milliseconds from the system clock's epoch, so 5000 means five seconds after
        // it.
        return onair::TCallInstant{std::chrono::system_clock::time_point(std::chrono::milliseconds(schedule->AtMs)),
                                   schedule->RefuseLate};
    }
    void NextCallLate(std::chrono::milliseconds late, bool refused) override {
        station_.NextCallLate(late.count(), refused);
    }
    bool QueueHeld() const override { return station_.QueueHeld(); }
    std::optional<std::string> TakeFirstCall() override { return station_.TakeFirstCall(); }
    void CallRejected(std::string_view entry, std::string_view reason) override {
        station_.CallRejected(entry, reason);
    }

private:
    TStation& station_;
};

// What the engine hears goes to the station, which logs it and tells its clients; failures after
// the first (which is the run's result) are logged as they come.
class TStationListener final : public onair::TOnAirListener {
public:
    explicit TStationListener(TStation& station) : station_(station) {}
    void Heard(const signal::TTimelineEvent& event) override { station_.Heard(event); }
    void KeyChanged(bool keyed) override { station_.KeyChanged(keyed); }
    void Failed(std::string_view text, bool first) override {
        if (!first) LogLine(TLogLevel::Warning, text);
    }

private:
    TStation& station_;
};

}  // namespace

// Returns the stored token, or draws one and writes it to the file first. A token that cannot be
// written throws instead of being used, since clients could not look it up and the next start
// would not find it.
std::string StationToken(const std::filesystem::path& file, const std::string& stored) {
    if (file.empty())
        throw std::runtime_error(
            "no home directory to keep the station's settings file in (set HOME or XDG_CONFIG_HOME)");
    if (stored.empty()) {
        const std::string token = NewAccessToken();
        if (auto problem = settings::WriteSetting(file, "token", token)) throw std::runtime_error(*problem);
        LogLine(TLogLevel::Notice, "a new access token was written to " + file.string() +
                                       " (key token; 'tonkarel-cli config get token' prints it)");
        return token;
    }
    // With an error code the status call does not throw; if the permissions cannot be read, the
    // check below is skipped and the stored token is still returned.
    std::error_code error;
    const auto permissions = std::filesystem::status(file, error).permissions();
    using std::filesystem::perms;
    // The mask keeps the group and other bits: mode 0644 leaves 0044 and enters the branch, while
    // 0600 leaves nothing.
    if (!error && (permissions & (perms::group_all | perms::others_all)) != perms::none) {
        std::filesystem::permissions(file, perms::owner_read | perms::owner_write, error);
        LogLine(TLogLevel::Warning, file.string() +
                                        " holds the access token and could be read by others; "
                                        "it is now private to its owner (mode 0600)");
    }
    LogLine(TLogLevel::Info,
            "the access token is in " + file.string() + " (key token; 'tonkarel-cli config get token' prints it)");
    return stored;
}

TPagingStation::TPagingStation(TPagingStationOptions options, const std::function<std::string()>& token)
    : options_(std::move(options)) {
    const std::string& path = options_.DatabasePath;
    if (auto problem = PrepareDatabaseFile(path)) throw std::runtime_error(*problem);
    // The lock is taken before the database is opened and its state read, and is kept as a member
    // so that it outlasts this constructor.
    lock_ = std::make_unique<TStationLock>(path);
    auto database = std::make_unique<TStationDatabase>(path);
    TStationStart start = ReadStationStart(*database, options_.Air.Amplitude);
    // Called only now, so a start that fails on the database file or the lock never gets as far as
    // asking for a token.
    const std::string accessToken = token();
    // An amplitude given in the options wins over the one in the start state. This has to happen
    // before start is moved into the station.
    if (options_.AmplitudeGiven) start.Amplitude = options_.Air.Amplitude;
    if (start.Requeued > 0)
        LogLine(TLogLevel::Notice, std::to_string(start.Requeued) +
                                       " call(s) cut short when the station last stopped "
                                       "are queued again at the front");

    TStationInfo info;
    info.Name = options_.Name;
    info.Device = options_.Device;
    info.Keying = options_.Keying;
    info.CanKey = !std::holds_alternative<keying::TNoKeyLine>(options_.Air.Ptt);
    info.Broker = options_.Mqtt.has_value();
    // The record keeper comes first because the station takes a reference to it. Its callback can
    // therefore exist before logic_ does, which is why it tests the pointer.
    records_ = std::make_unique<TRecordKeeper>(std::move(database),
                                               [this](const std::optional<std::string>& problem, std::size_t late) {
                                                   if (logic_) logic_->DatabaseChanged(problem, late);
                                               });
    logic_ = std::make_unique<TStation>(*records_, inbox_, info, std::move(start));
    // The settings are moved out here, so from now on broker_, not options_.Mqtt, tells whether
    // there is a link.
    if (options_.Mqtt) broker_ = std::make_unique<TMqttLink>(inbox_, *logic_, std::move(*options_.Mqtt));
    // Set before the HTTP server and the broker link start, so that events caused by their first
    // calls find a handler.
    logic_->OnEvent = [this](std::string_view name, const nlohmann::json& data) {
        LogLine(name == "error" || data.contains("error") ? TLogLevel::Error
                : name == "late"                          ? TLogLevel::Warning
                                                          : TLogLevel::Info,
                EventLine(name, data));
        // A strict dump throws on text that is not valid UTF-8; the replace handler substitutes
        // the bad bytes, so the event still goes out.
        events_.Publish(std::string(name), data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        if (broker_) {
            broker_->PublishEvent(name, data);
            // The status follows each event, so the retained copy on the broker keeps up with the
            // station.
            broker_->PublishStatus(logic_->StatusJson());
        }
    };

    http_ =
        std::make_unique<THttpApi>(inbox_, *logic_, events_, THttpSettings{options_.Host, options_.Port, accessToken});
    // Installed before Start so that the first request can already use it; without a broker no
    // handler is set.
    if (broker_) http_->PageNetworkWith([this](const TNetworkPage& page) { return broker_->Page(page); });
    http_->Start();
    if (broker_) broker_->Start();
    const std::string& host = options_.Host;
    const std::string address = "http://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                                std::to_string(http_->Port()) + "/";
    lock_->Describe("pid " + std::to_string(::getpid()) + ", " + address);
    LogLine(TLogLevel::Info, "station " + options_.Name + " listening on " + address + " with " +
                                 std::to_string(logic_->Waiting()) + " call(s) waiting, database " + path);
}

// After a completed Run, Close returns at once. If Run was not reached or threw, this is the
// shutdown itself, and the record keeper is given no waiting time.
TPagingStation::~TPagingStation() {
    Close();
    if (records_) records_->Stop(std::chrono::milliseconds(0));
}

int TPagingStation::Port() const { return http_ ? http_->Port() : 0; }

// The ways in close before the HTTP server stops, so that no request waits on a loop that no
// longer runs.
void TPagingStation::Close() {
    if (closed_) return;
    // Set before the work, so that the second call, from the destructor after Run, does nothing.
    closed_ = true;
    inbox_.Close();
    events_.Close();
    if (http_) http_->Stop();
    // The broker link stops after the HTTP server because the server's page handler calls into it.
    if (broker_) broker_->Stop();
}

onair::TOnAirResult TPagingStation::Run(const std::function<onair::TOnAirResult(onair::TOnAir&)>& run) {
    onair::TOnAirOptions air = options_.Air;
    // The station's amplitude is used because the one in the options may have given way to the
    // start state's.
    air.Amplitude = logic_->Amplitude();
    // A station finishes the call it is sending before it drains.
    air.FinishCallOnStop = true;
    TStationFeed feed(*logic_);
    TStationListener listener(*logic_);
    onair::TOnAirResult result;
    {
        // The engine holds on to the feed and the listener, so they are declared before it. The
        // block destroys it before Close shuts down what they lead to.
        onair::TOnAir engine(air, feed, listener);
        result = run(engine);
    }
    // Records of the last calls still go in; the database gets a few seconds if it is failing.
    Close();
    if (const std::size_t unwritten = records_->Stop(std::chrono::seconds(3)); unwritten > 0)
        LogLine(TLogLevel::Warning, std::to_string(unwritten) +
                                        " record(s) could not be written to the database; calls not marked done "
                                        "are sent again after the next start");
    LogLine(TLogLevel::Info,
            "stopped; " + std::to_string(logic_->Waiting()) + " call(s) stay queued for the next start");
    return result;
}

}  // namespace tonkarel::station
