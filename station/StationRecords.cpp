/*
 * Turns entry states and timestamps into text and back. Both state lookups walk the one StateNames
 * table, so a name given by StateName leads back to its state. Times are counted in milliseconds,
 * which IsoTime and ParseIsoTime split into whole seconds for the C library and a remainder they
 * handle themselves.
 */
#include "station/StationRecords.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

namespace tonkarel::station {
namespace {

constexpr std::array<std::pair<TEntryState, std::string_view>, 6> StateNames{{
    {TEntryState::Waiting, "queued"},
    {TEntryState::Taken, "sending"},
    {TEntryState::OnAir, "on air"},
    {TEntryState::Done, "done"},
    {TEntryState::Removed, "removed"},
    {TEntryState::Expired, "expired"},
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
    // 1005 ms is one whole second and a remainder of 5, written ".005Z".
    std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(time % 1000));
    return std::string(text, length) + millis;
}

std::optional<TTimestamp> ParseIsoTime(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS, then optional fractions of a second, then Z or +HH:MM / -HH:MM.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int read = 0;
    const std::string copy(text);
    // %n is not counted among the six conversions; it stores the characters consumed. Requiring 19
    // refuses short forms such as "2026-1-5T08:00:00", which has 17.
    if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second, &read) !=
            6 ||
        read != 19)
        return std::nullopt;
    // Second 60, a leap second, passes; timegm carries it into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::string_view rest = text.substr(19);
    TTimestamp millis = 0;
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        int digits = 0;
        while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
            // Digits past the third are read but dropped: ".1239" gives 123. Shorter fractions are
            // padded below, so ".5" gives 500.
            if (digits < 3) millis = millis * 10 + (rest.front() - '0');
            ++digits;
            rest.remove_prefix(1);
        }
        if (digits == 0) return std::nullopt;
        for (; digits < 3; ++digits) millis *= 10;
    }
    TTimestamp offset = 0;
    if (rest == "Z" || rest == "z") {
        rest = {};
    } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
        const auto digit = [&](std::size_t i) { return rest[i] >= '0' && rest[i] <= '9' ? rest[i] - '0' : -1; };
        for (std::size_t i : {1, 2, 4, 5})
            if (digit(i) < 0) return std::nullopt;
        // "+02:30" gives (2 * 60 + 30) * 60000 = 9000000 ms.
        offset = ((digit(1) * 10 + digit(2)) * 60 + digit(4) * 10 + digit(5)) * 60'000LL;
        if (rest[0] == '-') offset = -offset;
        rest = {};
    }
    if (!rest.empty()) return std::nullopt;
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    const std::time_t seconds = timegm(&parts);
    // Local time runs ahead of UTC by the offset, so it is subtracted: 13:20+02:00 is 11:20 UTC.
    return static_cast<TTimestamp>(seconds) * 1000 + millis - offset;
}

}  // namespace tonkarel::station
