#pragma once
// The keying options of the commands that send live (play, tone): each is named --KEY after the
// settings file's key it overrides for this run.

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/Command.h"
#include "settings/Settings.h"

namespace tonkarel::cli {

struct TKeyOption {
    const char* Key;
    const char* Type;
    const char* Help;
};
inline constexpr TKeyOption KeyOptions[] = {
    {"ptt", "KEYLINE", "How the transmitter is keyed (see 'tonkarel-cli ptt --help')"},
    {"txdelay", "MS", "Idle pattern after keying, before the first call, in milliseconds"},
    {"txtail", "MS", "Keyed this long after the last sample has been played, in milliseconds"},
    {"timeout", "S", "Longest continuous keying in seconds; 0 = no limit"},
    {"keymode", "run|calls", "Keyed from start to stop (run) or while calls go out (calls)"},
    {"hold", "S", "In calls mode, seconds of empty queue before the key is released"},
};
inline constexpr std::size_t KeyOptionCount = std::size(KeyOptions);

// The values given for KeyOptions, row by row, as typed; checked once parsing is done, so that
// each message can name the value.
using TKeyOptionValues = std::array<std::optional<std::string>, KeyOptionCount>;

// Adds --KEY to the command for each row whose key is in `keys`, or for every row when `keys` is
// empty; `help` replaces a row's help where it names the row's key.
struct TKeyOptionHelp {
    std::string_view Key;
    std::string_view Help;
};
void AddKeyOptions(TCommand command, TKeyOptionValues& values, std::span<const std::string_view> keys = {},
                   std::span<const TKeyOptionHelp> help = {});

// The settings file under the options given. A bad file or a bad value throws TCommandError
// (bad input): nothing is sent until it is mended.
settings::TSettings SettingsInForce(const TKeyOptionValues& values);

}  // namespace tonkarel::cli
