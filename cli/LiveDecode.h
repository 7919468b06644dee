#pragma once
// `tonkarel-cli decode --capture [DEVICE]`: listens on an input device and prints each call as it
// is heard, stamped with the wall clock, until Ctrl-C (or SIGTERM, SIGHUP), which ends with the
// calls still being framed and status 0. An input that cannot be opened or that fails while
// listening ends with one line and status 1.

#include <optional>
#include <string>

#include "cli/CallReport.h"

namespace tonkarel::cli {

// `device` as the user gave it (a number from `devices --input`, pulse:NAME, a part of a source's
// description, alsa:NAME or an ALSA name), or nothing for the default input. Throws TCommandError.
void DecodeLive(const std::optional<std::string>& device, double rate, TReportStyle style);

}  // namespace tonkarel::cli
