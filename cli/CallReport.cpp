/*
 * Turns decoded calls into output lines, as plain text or JSON. Heard first compares a call with
 * the one before it and may drop it as a repeat, then builds the line and writes it to the stream.
 * Time gives seconds into the stream, or a UTC timestamp once a live start is set.
 */
#include "cli/CallReport.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace tonkarel::cli {
namespace {

// Rounded to 1/scale, so that the shortest form of the number is the one printed.
double Rounded(double value, double scale) { return std::round(value * scale) / scale; }

// Keeps trailing zeros, unlike Rounded: 12.5 with three decimals gives "12.500".
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

std::string TCallReport::Time(double streamSeconds) const {
    if (!Style.LiveStart) return Fixed(streamSeconds, 3);
    const auto at = *Style.LiveStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                           std::chrono::duration<double>(streamSeconds));
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(milliseconds % 1000));
    return text;
}

void TCallReport::Heard(const receiver::TDecodedCall& call) {
    const bool repeat = call.Number == LastNumber && call.StartSeconds - LastSeconds <= FoldSeconds;
    // Updated even for a call that is then dropped, so the window slides: with Once, the same
    // number at 0, 8 and 16 s prints only the first time, though 16 s is beyond FoldSeconds from
    // it.
    LastNumber = call.Number;
    LastSeconds = call.StartSeconds;
    if (Style.Once && repeat) return;

    std::string line;
    if (Style.Json) {
        nlohmann::ordered_json object;
        // The JSON type differs by mode: a string when live, a number of seconds otherwise.
        if (Style.LiveStart)
            object["time"] = Time(call.StartSeconds);
        else
            object["time"] = Rounded(call.StartSeconds, 1000);
        object["call"] = call.Number;
        object["level_dbfs"] = Rounded(call.LevelDbfs, 10);
        object["snr_db"] = Rounded(call.SnrDb, 10);
        auto tones = nlohmann::ordered_json::array();
        for (const receiver::THeardTone& tone : call.Tones)
            tones.push_back({{"tone", std::string(1, tone.Name)}, {"hz", Rounded(tone.Frequency, 10)}});
        object["tones"] = tones;
        line = object.dump();
    } else {
        line = Time(call.StartSeconds) + " " + call.Number;
    }
    line += '\n';
    Out << line << std::flush;
}

}  // namespace tonkarel::cli
