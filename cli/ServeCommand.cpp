/*
 * Runs the paging station until it is stopped, from settings that the command line can override.
 * Serve goes through fixed stages: block the stop signals, load the settings, turn them into
 * station options, build the station, run it. Options with a settings row are laid over the loaded
 * settings, so later code reads one source for both; the amplitude and the SDR options have no
 * such row here and are read from the arguments. Bad input ends with status 2, and a failure to
 * build the station with status 1.
 */
#include "cli/ServeCommand.h"

#include <unistd.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "cli/AmplitudeArgument.h"
#include "cli/CliError.h"
#include "cli/DeviceArgument.h"
#include "cli/HostPort.h"
#include "cli/LiveRun.h"
#include "cli/SdrOptions.h"
#include "settings/Settings.h"
#include "settings/ValueChecks.h"
#include "signal/CallNumber.h"
#include "station/MqttLinkSettings.h"
#include "station/PagingStation.h"
#include "station/StatePaths.h"

namespace tonkarel::cli {
namespace {

// The option values as typed; each one given overrides its row of the settings file.
struct TServeArguments {
    std::optional<std::string> Listen;
    std::optional<std::string> Database;
    std::optional<std::string> Mqtt;
    std::optional<std::string> Station;
    std::optional<std::string> Device;
    std::optional<std::string> Amplitude;  // the level stored last time (else the default) when not given
    // Not overrides of single rows: these are worked into the device's name in StationOptions.
    TSdrArguments Sdr;
};

std::string HostName() {
    // Zero-filled, with one byte less offered to gethostname, so the name is terminated even when
    // it is cut short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "station";
    return name;
}

// The settings in force: the file's rows under the options given.
settings::TSettings LoadSettings(const TServeArguments& arguments) {
    settings::TSettings loaded = settings::TSettings::ForUser();
    if (auto problem = loaded.Load()) throw TCommandError(*problem);
    // Pairs each settings row with its option. The key also makes the option's name for error
    // messages, as "db" gives "--db", so the two must stay alike.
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

// The stop signals are taken by play's watcher thread; they are blocked before the HTTP and MQTT
// threads start, so that none of those threads is the one a signal kills.
void BlockStopSignals() {
    // A new thread inherits the signal mask of the thread that starts it, so blocking here covers
    // those started afterwards but not any already running.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, number);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// The station's options from the settings in force and the arguments; bad input throws
// TCommandError with status 2.
station::TPagingStationOptions StationOptions(const TServeArguments& arguments, const settings::TSettings& loaded) {
    station::TPagingStationOptions options;
    // The value may come from the settings file as well, though a complaint about it names
    // --listen.
    const THostPort listen = ParseHostPort("--listen", loaded.Value("listen"));
    options.Host = listen.Host;
    options.Port = listen.Port;
    options.DatabasePath = loaded.Value("db").empty() ? station::DefaultDatabasePath().string() : loaded.Value("db");
    // Still empty only when no row or option names a database and no default folder can be found,
    // hence status 1 rather than bad input.
    if (options.DatabasePath.empty())
        throw TCommandError(
            "no home directory to keep the station's database in (set HOME or XDG_STATE_HOME, "
            "or give --db)",
            1);
    options.Name = loaded.Value("station").empty() ? HostName() : loaded.Value("station");
    // Checked after the fallback, so a host name that does not fit into an MQTT topic is refused
    // just like one that was typed.
    if (auto problem = station::TopicNameProblem(options.Name))
        throw TCommandError("bad station name " + signal::QuotedEntry(options.Name) + ": " + *problem);
    // The SDR options are added to the device in force, whether it came from the file or from
    // --device. For another device SdrDevice returns nothing, and it throws if SDR options were
    // given all the same.
    const onair::TOutputChoice output = OutputForArguments(loaded, SdrDevice(loaded.Value("device"), arguments.Sdr));
    options.Air.DeviceId = output.DeviceId;
    options.Air.Ptt = output.Ptt;
    options.Air.Keying = output.Keying;
    // A row that yields no whole number counts as an offset of 0 ms.
    options.Air.TxOffset = std::chrono::milliseconds(settings::WholeNumberValue(loaded.Value("txoffset")).value_or(0));
    // The default goes through the same check as a typed value, so both reach the options in one
    // form.
    options.Air.Amplitude =
        AmplitudeForArgument(arguments.Amplitude.value_or(std::to_string(signal::DefaultAmplitude)));
    // Tells the station whether the level above was asked for or is just the default, which the
    // number alone cannot show.
    options.AmplitudeGiven = arguments.Amplitude.has_value();
    options.Device = loaded.Value("device").empty() ? "default" : loaded.Value("device");
    options.Keying = loaded.Value("ptt").empty() ? "none" : loaded.Value("ptt");
    if (!loaded.Value("mqtt").empty()) {
        auto checked = station::MqttSettingsFrom(loaded, options.Name);
        // The check yields either a problem as text or the finished settings; the text has to be
        // ruled out before the settings are taken.
        if (auto* problem = std::get_if<std::string>(&checked)) throw TCommandError(*problem);
        options.Mqtt = std::get<station::TMqttSettings>(std::move(checked));
    }
    return options;
}

void Serve(const TServeArguments& arguments) {
    // Has to come before the station is built, because its threads take over the mask in force
    // when they start.
    BlockStopSignals();
    const settings::TSettings loaded = LoadSettings(arguments);
    station::TPagingStationOptions options = StationOptions(arguments, loaded);
    // Copied out now, because the options are moved into the station below while the token check
    // still needs the host.
    const std::string host = options.Host;
    // An address others can reach needs a token they cannot guess.
    const auto token = [&loaded, &host] {
        // Handed to the station as a function, so the token is not fetched here but when the
        // station calls for it.
        std::string drawn;
        try {
            drawn = station::StationToken(loaded.File(), loaded.Value("token"));
        } catch (const std::runtime_error& error) {
            // A token that cannot be had is a failure of the surroundings, so it gets status 1
            // instead of the one for bad input.
            throw TCommandError(error.what(), 1);
        }
        // A loopback address takes a token of whatever length; for other addresses 32 characters
        // pass and 31 do not.
        if (!IsLoopback(host) && drawn.size() < 32)
            throw TCommandError("--listen " + host +
                                " is not a loopback address; that needs a token of at least "
                                "32 characters in " +
                                loaded.File().string());
        return drawn;
    };
    std::unique_ptr<station::TPagingStation> station;
    try {
        station = std::make_unique<station::TPagingStation>(std::move(options), token);
    } catch (const TCommandError&) {
        throw;
    } catch (const std::exception& error) {
        throw TCommandError(error.what(), 1);
    }
    ReportLiveResult(station->Run([](onair::TOnAir& engine) { return RunStopped(engine); }));
}

// The defaults and status numbers named here are set elsewhere in the code, so a change there has
// to be carried over by hand.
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
    // The options write into this record while parsing, and the callback runs only later; its copy
    // of the shared pointer keeps the record alive until then.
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
    // Leaves the frequency parameter at its default, so --frequency means the carrier's here.
    AddSdrOptions(serve, arguments->Sdr);
    serve
        .AddOption("--amplitude", arguments->Amplitude,
                   "Starting level: 1, or 10 to 120 in steps of 10 (default the level last set, else 100)")
        .TypeName("A");
    serve.Footer(ServeFooter);
    serve.Callback([arguments] { Serve(*arguments); });
}

}  // namespace tonkarel::cli
