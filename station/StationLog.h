#pragma once
// The station's log: one line per event on standard error. Under systemd (JOURNAL_STREAM set)
// each line starts with its syslog priority, "<6>", as the journal reads it.

#include <string_view>

namespace tonkarel::station {

enum class TLogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6 };

void LogLine(TLogLevel level, std::string_view text);

}  // namespace tonkarel::station
