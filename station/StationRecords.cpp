#include "station/StationRecords.h"

#include <chrono>
#include <ctime>
#include <utility>

namespace tonkarel::station {
namespace {

constexpr std::array<std::pair<TEntryState, std::string_view>, 5> StateNames{{
    {TEntryState::Waiting, "queued"},
    {TEntryState::Taken, "sending"},
    {TEntryState::OnAir, "on air"},
    {TEntryState::Done, "done"},
    {TEntryState::Removed, "removed"},
}};

}  // namespace

std::string_view StateName(TEntryState state) {
    for (const auto& [known, name] : StateNames)
        if (known == state) return name;
    return "unknown";
}

std::optional<TEntryState> StateForName(std::string_view name) {
    for (const auto& [state, known] : StateNames)
        if (known == name) return state;
    return std::nullopt;
}

TTimestamp Now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string IsoTime(TTimestamp time) {
    const std::time_t seconds = static_cast<std::time_t>(time / 1000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(time % 1000));
    return std::string(text, length) + millis;
}

}  // namespace tonkarel::station
