#pragma once
// `tonkarel-cli serve` at work, in one object: it locks and opens the station's database, serves
// the HTTP API (and MQTT), runs the on-air engine with its queue as the engine's feed, logs what
// happens, and stops in order: the ways in are closed first, then the last records are written.
//
//   TPagingStation station(options, [&] { return StationToken(settings); });
//   const onair::TOnAirResult result = station.Run([](onair::TOnAir& engine) { return engine.Run(); });

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "onair/OnAir.h"
#include "station/EventHub.h"
#include "station/HttpApi.h"
#include "station/LogicInbox.h"
#include "station/MqttLinkSettings.h"

namespace tonkarel::station {

class TMqttLink;
class TRecordKeeper;
class TStation;
class TStationLock;

struct TPagingStationOptions {
    std::string Name;
    std::string DatabasePath;
    std::string Host = "127.0.0.1";
    int Port = 8073;
    std::optional<TMqttSettings> Mqtt;
    // Device, key and timing; Amplitude is the level when none is stored, or the level to use
    // whatever is stored when AmplitudeGiven.
    onair::TOnAirOptions Air;
    bool AmplitudeGiven = false;
    // As the status shows them.
    std::string Device = "default";
    std::string Keying = "none";
};

class TPagingStation {
public:
    // Locks the database (a second station on it is refused, naming the first), opens it, takes
    // the access token from `token` (asked once the lock is held), binds the address and connects
    // the broker. Throws std::runtime_error with the one line to report, or what `token` throws.
    TPagingStation(TPagingStationOptions options, const std::function<std::string()>& token);
    ~TPagingStation();
    TPagingStation(const TPagingStation&) = delete;
    TPagingStation& operator=(const TPagingStation&) = delete;

    int Port() const;
    // Runs the engine through `run` (which gives it the front-end's stop requests and calls its
    // Run), then stops the station in order; the engine's result.
    onair::TOnAirResult Run(const std::function<onair::TOnAirResult(onair::TOnAir&)>& run);

private:
    void Close();

    TPagingStationOptions options_;
    std::unique_ptr<TStationLock> lock_;
    std::unique_ptr<TRecordKeeper> records_;
    TLogicInbox inbox_;
    std::unique_ptr<TStation> logic_;
    TEventHub events_;
    std::unique_ptr<TMqttLink> broker_;
    std::unique_ptr<THttpApi> http_;
    bool closed_ = false;
};

// The access token of the settings file; one is drawn and written there when it has none, and
// the file is made private to its owner either way. Throws std::runtime_error.
std::string StationToken(const std::filesystem::path& settingsFile, const std::string& stored);

}  // namespace tonkarel::station
