/*
 * Writes one event as one line to standard error, under a mutex so that lines from several threads
 * do not mix.
 */
#include "station/StationLog.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tonkarel::station {

void LogLine(TLogLevel level, std::string_view text) {
    static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
    static std::mutex lock;
    std::string line = journal ? "<" + std::to_string(static_cast<int>(level)) + ">" : "tonkarel-cli serve: ";
    // A line break inside the text would split the event in two.
    for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';
    std::lock_guard guard(lock);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace tonkarel::station
