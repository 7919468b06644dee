#include "cli/ServeCommand.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "AudioIO/PagingOutputSettings.h"
#include "cli/AmplitudeArgument.h"
#include "cli/CliError.h"
#include "cli/DeviceArgument.h"
#include "cli/HostPort.h"
#include "cli/LiveRun.h"
#include "cli/SdrOptions.h"
#include "keying/KeyLine.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"
#include "settings/ValueChecks.h"
#include "signal/CallNumber.h"
#include "station/AccessToken.h"
#include "station/ApiJson.h"
#include "station/EventHub.h"
#include "station/HttpApi.h"
#include "station/LogicInbox.h"
#include "station/MqttLink.h"
#include "station/MqttLinkSettings.h"
#include "station/RecordKeeper.h"
#include "station/StatePaths.h"
#include "station/Station.h"
#include "station/StationDatabase.h"
#include "station/StationLock.h"
#include "station/StationLog.h"

namespace tonkarel::cli {
namespace {

using station::LogLine;
using station::TLogLevel;

// The option values as typed; each one given overrides its row of the settings file.
struct TServeArguments {
    std::optional<std::string> Listen;
    std::optional<std::string> Database;
    std::optional<std::string> Mqtt;
    std::optional<std::string> Station;
    std::optional<std::string> Device;
    std::optional<std::string> Amplitude;  // the level stored last time (else the default) when not given
    TSdrArguments Sdr;
};

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "station";
    return name;
}

// The settings in force: the file's rows under the options given.
settings::TSettings LoadSettings(const TServeArguments& arguments) {
    settings::TSettings loaded = settings::TSettings::ForUser();
    if (auto problem = loaded.Load()) throw TCommandError(*problem);
    const std::pair<const char*, const std::optional<std::string>*> options[] = {{"listen", &arguments.Listen},
                                                                                 {"db", &arguments.Database},
                                                                                 {"mqtt", &arguments.Mqtt},
                                                                                 {"station", &arguments.Station},
                                                                                 {"device", &arguments.Device}};
    for (const auto& [key, value] : options)
        if (*value)
            if (auto problem = loaded.Override(key, **value, "--" + std::string(key))) throw TCommandError(*problem);
    return loaded;
}

// The token of the settings file; one is drawn and written there when it has none. The file is
// private to its owner either way.
std::string AccessToken(const settings::TSettings& loaded) {
    const std::filesystem::path& file = loaded.File();
    if (file.empty())
        throw TCommandError("no home directory to keep the station's settings file in (set HOME or XDG_CONFIG_HOME)",
                            1);
    std::string token = loaded.Value("token");
    if (token.empty()) {
        token = station::NewAccessToken();
        if (auto problem = settings::WriteSetting(file, "token", token)) throw TCommandError(*problem, 1);
        LogLine(TLogLevel::Notice, "a new access token was written to " + file.string() +
                                       " (key token; 'tonkarel-cli config get token' prints it)");
        return token;
    }
    std::error_code error;
    const auto permissions = std::filesystem::status(file, error).permissions();
    using std::filesystem::perms;
    if (!error && (permissions & (perms::group_all | perms::others_all)) != perms::none) {
        std::filesystem::permissions(file, perms::owner_read | perms::owner_write, error);
        LogLine(TLogLevel::Warning, file.string() +
                                        " holds the access token and could be read by others; "
                                        "it is now private to its owner (mode 0600)");
    }
    LogLine(TLogLevel::Info,
            "the access token is in " + file.string() + " (key token; 'tonkarel-cli config get token' prints it)");
    return token;
}

// A one-line account of an event for the log.
std::string EventLine(std::string_view name, const nlohmann::json& data) {
    std::string line(name);
    if (data.contains("call") && data["call"].is_string()) line += " " + data["call"].get<std::string>();
    if (data.contains("error") && data["error"].is_string()) return line + ": " + data["error"].get<std::string>();
    if (name == "status")
        return line + ": paused " + (data.value("paused", false) ? "yes" : "no") + ", amplitude " +
               std::to_string(data.value("amplitude", 0));
    if (name == "database")
        return "the database is back; " + std::to_string(data.value("caught_up", 0)) + " record(s) written late";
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
    explicit TStationFeed(station::TStation& station) : station_(station) {}

    void Attach(platform::HWND, platform::UINT) override {}
    void Poll() override {}
    bool Ended() const override { return false; }
    bool ReadyToStart() const override { return true; }
    bool Empty() const override { return true; }
    std::vector<std::string> Queued() const override { return {}; }
    std::optional<onair::TFeedProblem> Problem() const override { return std::nullopt; }
    std::optional<std::uint8_t> Level() const override { return station_.Amplitude(); }

    std::optional<onair::TCallInstant> NextCallInstant() const override {
        const auto schedule = station_.NextCallSchedule();
        if (!schedule) return std::nullopt;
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
    station::TStation& station_;
};

// What the engine hears goes to the station, which logs it and tells its clients.
class TStationListener final : public TLiveListener {
public:
    explicit TStationListener(station::TStation& station) : station_(station) {}
    void Heard(const signal::TTimelineEvent& event) override { station_.Heard(event); }
    void KeyChanged(bool keyed) override { station_.KeyChanged(keyed); }

private:
    station::TStation& station_;
};

// Closes the ways in before the HTTP server stops, so that no request waits on a loop that no
// longer runs.
struct TShutdown {
    station::TLogicInbox& Inbox;
    station::TEventHub& Events;
    station::THttpApi& Http;
    station::TMqttLink* Broker;
    bool Closed = false;
    void Close() {
        if (Closed) return;
        Closed = true;
        Inbox.Close();
        Events.Close();
        Http.Stop();
        if (Broker) Broker->Stop();
    }
    ~TShutdown() { Close(); }
};

// The stop signals are taken by play's watcher thread; they are blocked before the HTTP and MQTT
// threads start, so that none of those threads is the one a signal kills.
void BlockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, number);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void Serve(const TServeArguments& arguments) {
    BlockStopSignals();
    const settings::TSettings loaded = LoadSettings(arguments);
    const THostPort listen = ParseHostPort("--listen", loaded.Value("listen"));
    const std::string databasePath =
        loaded.Value("db").empty() ? station::DefaultDatabasePath().string() : loaded.Value("db");
    if (databasePath.empty())
        throw TCommandError(
            "no home directory to keep the station's database in (set HOME or XDG_STATE_HOME, "
            "or give --db)",
            1);
    const std::string stationName = loaded.Value("station").empty() ? HostName() : loaded.Value("station");
    const std::uint8_t amplitude =
        AmplitudeForArgument(arguments.Amplitude.value_or(std::to_string(signal::DefaultAmplitude)));
    onair::TOnAirOptions play;
    const onair::TOutputChoice output = OutputForArguments(loaded, SdrDevice(loaded.Value("device"), arguments.Sdr));
    play.DeviceId = output.DeviceId;
    play.Ptt = output.Ptt;
    play.Keying = output.Keying;
    play.TxOffset = std::chrono::milliseconds(settings::WholeNumberValue(loaded.Value("txoffset")).value_or(0));
    if (auto problem = station::TopicNameProblem(stationName))
        throw TCommandError("bad station name " + signal::QuotedEntry(stationName) + ": " + *problem);
    std::optional<station::TMqttSettings> mqtt;
    if (!loaded.Value("mqtt").empty()) {
        auto checked = station::MqttSettingsFrom(loaded, stationName);
        if (auto* problem = std::get_if<std::string>(&checked)) throw TCommandError(*problem);
        mqtt = std::get<station::TMqttSettings>(std::move(checked));
    }

    if (auto problem = station::PrepareDatabaseFile(databasePath)) throw TCommandError(*problem, 1);
    std::unique_ptr<station::TStationLock> lock;
    std::unique_ptr<station::TStationDatabase> database;
    station::TStationStart start;
    try {
        lock = std::make_unique<station::TStationLock>(databasePath);
        database = std::make_unique<station::TStationDatabase>(databasePath);
        start = station::ReadStationStart(*database, amplitude);
    } catch (const std::exception& error) {
        throw TCommandError(error.what(), 1);
    }
    const std::string token = AccessToken(loaded);
    if (!IsLoopback(listen.Host) && token.size() < 32)
        throw TCommandError("--listen " + listen.Host +
                            " is not a loopback address; that needs a token of at least "
                            "32 characters in " +
                            loaded.File().string());

    // A level given on the command line wins over the one stored.
    if (arguments.Amplitude) start.Amplitude = amplitude;
    if (start.Requeued > 0)
        LogLine(TLogLevel::Notice, std::to_string(start.Requeued) +
                                       " call(s) cut short when the station last stopped "
                                       "are queued again at the front");

    station::TStationInfo info;
    info.Name = stationName;
    info.Device = loaded.Value("device").empty() ? "default" : loaded.Value("device");
    info.Keying = loaded.Value("ptt").empty() ? "none" : loaded.Value("ptt");
    info.CanKey = !std::holds_alternative<keying::TNoKeyLine>(play.Ptt);
    info.Broker = mqtt.has_value();
    info.SampleRate = audio::PagingFrameRate;
    station::TStation* logicForReports = nullptr;
    station::TRecordKeeper records(std::move(database),
                                   [&logicForReports](const std::optional<std::string>& problem, std::size_t late) {
                                       if (logicForReports) logicForReports->DatabaseChanged(problem, late);
                                   });
    station::TLogicInbox inbox;
    station::TStation logic(records, inbox, info, std::move(start));
    logicForReports = &logic;
    station::TEventHub events;
    std::unique_ptr<station::TMqttLink> broker;
    if (mqtt) broker = std::make_unique<station::TMqttLink>(inbox, logic, std::move(*mqtt));
    logic.OnEvent = [&events, &broker, &logic](std::string_view name, const nlohmann::json& data) {
        LogLine(name == "error" || data.contains("error") ? TLogLevel::Error
                : name == "late"                          ? TLogLevel::Warning
                                                          : TLogLevel::Info,
                EventLine(name, data));
        events.Publish(std::string(name), data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        if (broker) {
            broker->PublishEvent(name, data);
            broker->PublishStatus(logic.StatusJson());
        }
    };

    station::THttpApi http(inbox, logic, events, {listen.Host, listen.Port, token});
    if (broker) http.PageNetworkWith([&broker](const station::TNetworkPage& page) { return broker->Page(page); });
    TShutdown shutdown{inbox, events, http, broker.get()};
    try {
        http.Start();
    } catch (const std::exception& error) {
        throw TCommandError(error.what(), 1);
    }
    if (broker) {
        try {
            broker->Start();
        } catch (const std::exception& error) {
            throw TCommandError(error.what(), 1);
        }
    }
    const std::string address = "http://" +
                                (listen.Host.find(':') != std::string::npos ? "[" + listen.Host + "]" : listen.Host) +
                                ":" + std::to_string(http.Port()) + "/";
    lock->Describe("pid " + std::to_string(::getpid()) + ", " + address);
    LogLine(TLogLevel::Info, "station " + stationName + " listening on " + address + " with " +
                                 std::to_string(logic.Waiting()) + " call(s) waiting, database " + databasePath);

    play.Amplitude = logic.Amplitude();
    // A station finishes the call it is sending before it drains.
    play.FinishCallOnStop = true;
    TStationFeed feed(logic);
    TStationListener listener(logic);
    onair::TOnAir onAir(play, feed, listener);
    RunLive(onAir);
    // Records of the last calls still go in; the database gets a few seconds if it is failing.
    shutdown.Close();
    if (const std::size_t unwritten = records.Stop(std::chrono::seconds(3)); unwritten > 0)
        LogLine(TLogLevel::Warning, std::to_string(unwritten) +
                                        " record(s) could not be written to the database; calls not marked done "
                                        "are sent again after the next start");
    LogLine(TLogLevel::Info, "stopped; " + std::to_string(logic.Waiting()) + " call(s) stay queued for the next start");
}

const std::string ServeFooter = R"(Streams the paging signal without end through the live output, exactly as
play does, and sends the calls it is given over HTTP and MQTT in the order they
arrive; the idle pattern fills every pause.

Every option also has a row in the settings file
($XDG_CONFIG_HOME/tonkarel/tonkarel.conf): listen, db, mqtt, station; the
broker's login and TLS are the rows mqttuser, mqttpassword, mqttca, mqttcert,
mqttkey. The access token every API request must carry (Authorization: Bearer
TOKEN) is the row token; a new one is drawn on the first start, and the file is
kept private (mode 0600).

The web page is at http://ADDRESS:PORT/ and the API under /api/.

Ctrl-C (or SIGTERM) finishes the call on air, drains, and exits 0; calls still
queued stay in the database and are sent after the next start.

Exit status: 0 when stopped by Ctrl-C or SIGTERM; 1 when the device, the key,
the database, the HTTP address or the MQTT broker cannot be opened or fails;
2 for bad input (a bad option value or settings file, a bad station name, an
address other than loopback without a token of 32 characters or more), with
one line on standard error naming it and nothing sent.

Examples:
  tonkarel-cli serve
  tonkarel-cli serve --listen 127.0.0.1:8080 --device Transmitter
  tonkarel-cli serve --mqtt localhost:1883 --station north
  TOKEN=$(tonkarel-cli config get token)
  curl -H "Authorization: Bearer $TOKEN" -d '{"call":"123456"}' \
       http://127.0.0.1:8073/api/calls)";

}  // namespace

void AddServeCommand(TCommand program) {
    auto arguments = std::make_shared<TServeArguments>();
    TCommand serve = program.AddSubcommand("serve", "Run the paging station: HTTP API, web page and MQTT");
    serve.AddOption("--listen", arguments->Listen, "Address and port of the HTTP API (default 127.0.0.1:8073)")
        .TypeName("ADDR:PORT");
    serve.AddOption("--db", arguments->Database, "The station's database (default $XDG_STATE_HOME/tonkarel/station.db)")
        .TypeName("PATH");
    serve
        .AddOption(
            "--mqtt", arguments->Mqtt,
            "An MQTT broker to take calls from and report to; a cluster's nodes separated by commas, tried in turn")
        .TypeName("HOST:PORT[,...]");
    serve.AddOption("--station", arguments->Station, "This station's name in MQTT topics (default the host name)")
        .TypeName("NAME");
    serve
        .AddOption("--device", arguments->Device,
                   "The output: a number or name from 'tonkarel-cli devices', a part of a sink's description, or an "
                   "ALSA device name")
        .TypeName("N|NAME");
    AddSdrOptions(serve, arguments->Sdr);
    serve
        .AddOption("--amplitude", arguments->Amplitude,
                   "Starting level: 1, or 10 to 120 in steps of 10 (default the level last set, else 100)")
        .TypeName("A");
    serve.Footer(ServeFooter);
    serve.Callback([arguments] { Serve(*arguments); });
}

}  // namespace tonkarel::cli
