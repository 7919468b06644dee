/*
 * Turns UTC text into milliseconds since 1970 and back, and asks the kernel whether its clock is
 * synchronised. Parsing checks the fixed layout first, then the digits, then the ranges and last
 * the calendar, and gives nothing at the first check that fails. The functions share no state.
 */
#include "station/CallInstant.h"

#include <sys/timex.h>

#include <charconv>
#include <cstdio>
#include <ctime>

namespace tonkarel::station {
namespace {

// The number of `digits` digits at `at`, or nothing.
std::optional<int> Digits(std::string_view text, std::size_t at, std::size_t digits) {
    if (at + digits > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<std::int64_t> ParseUtcInstant(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
    // The shape takes 19 characters and the closing Z one more, so 20 is the shortest text; this
    // also keeps the indexing below within bounds.
    if (text.size() < shape.size() + 1 || text.back() != 'Z') return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] != 'd' && text[i] != shape[i]) return std::nullopt;
    const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2),
               hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    int milliseconds = 0;
    const std::string_view rest = text.substr(shape.size(), text.size() - shape.size() - 1);
    if (!rest.empty()) {
        if (rest.front() != '.' || rest.size() < 2 || rest.size() > 4) return std::nullopt;
        const auto fraction = Digits(rest, 1, rest.size() - 1);
        if (!fraction) return std::nullopt;
        // The digit count sets the scale: ".5" is 5 * 100 = 500 ms, ".25" is 25 * 10 = 250 ms and
        // ".007" is 7 ms.
        milliseconds = *fraction * (rest.size() == 2 ? 100 : rest.size() == 3 ? 10 : 1);
    }
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    std::tm parts{};
    parts.tm_year = *year - 1900;
    parts.tm_mon = *month - 1;
    parts.tm_mday = *day;
    parts.tm_hour = *hour;
    parts.tm_min = *minute;
    parts.tm_sec = *second;
    const std::time_t seconds = ::timegm(&parts);
    // timegm carries a day past the month's end into the next month: such a date is refused.
    if (parts.tm_mday != *day) return std::nullopt;
    return static_cast<std::int64_t>(seconds) * 1000 + milliseconds;
}

bool SystemClockSynchronised() {
    // A zeroed timex has no mode bits set, so adjtimex only reads the clock's state and changes
    // nothing.
    timex clock{};
    const int state = ::adjtimex(&clock);
    return state != -1 && state != TIME_ERROR && (clock.status & STA_UNSYNC) == 0;
}

std::string UtcInstantText(std::int64_t milliseconds) {
    std::int64_t seconds = milliseconds / 1000;
    std::int64_t fraction = milliseconds % 1000;
    // Division rounds towards zero, so times before 1970 leave a negative remainder: -250 gives 0
    // s and -250 ms, turned here into -1 s and 750 ms, that is 1969-12-31T23:59:59.750Z.
    if (fraction < 0) {
        fraction += 1000;
        --seconds;
    }
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    ::gmtime_r(&time, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(fraction));
    return text;
}

}  // namespace tonkarel::station
