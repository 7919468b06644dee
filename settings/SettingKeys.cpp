#include "settings/SettingKeys.h"

#include <array>

#include "keying/KeyLine.h"
#include "settings/ValueChecks.h"

namespace tonkarel::settings {
namespace {

// Longest TX delay and tail: far more than any transmitter needs to come up or fall back.
constexpr std::uint64_t HighestDelayMilliseconds = 10000;
constexpr std::uint64_t HighestTimeoutSeconds = 86400;
constexpr std::uint64_t HighestHoldSeconds = 3600;
constexpr std::array<std::string_view, 2> KeyModes{"run", "calls"};

// One row a key: a new key is a new row, with a check from ValueChecks.h or its own.
const std::array Keys{
    TSettingKey{"device", "", [](std::string_view v) { return TextProblem(v, true); },
                "the output device: a number from 'tonkarel-cli devices' or a device name; empty for the "
                "system's default output"},
    TSettingKey{"ptt", "none", [](std::string_view v) { return keying::KeyLineProblem(v); },
                "how the transmitter is keyed: serial:DEV:RTS, cm108, gpio:CHIP:LINE, rig:MODEL:PORT, vox or none"},
    TSettingKey{"txdelay", "300",
                [](std::string_view v) { return WholeNumberProblem(v, 0, HighestDelayMilliseconds, "milliseconds"); },
                "idle pattern sent after keying, before the first call, in milliseconds (whole idle groups)"},
    TSettingKey{"txtail", "100",
                [](std::string_view v) { return WholeNumberProblem(v, 0, HighestDelayMilliseconds, "milliseconds"); },
                "time the transmitter stays keyed after the last sample has been played, in milliseconds"},
    TSettingKey{"timeout", "180",
                [](std::string_view v) { return WholeNumberProblem(v, 0, HighestTimeoutSeconds, "seconds"); },
                "longest continuous keying in seconds before the transmission is stopped; 0 = no limit"},
    TSettingKey{"keymode", "run", [](std::string_view v) { return WordProblem(v, KeyModes); },
                "run: keyed from start to stop; calls: keyed while calls are sent, unkeyed after the hold"},
    TSettingKey{"hold", "2", [](std::string_view v) { return SecondsProblem(v, HighestHoldSeconds); },
                "in keymode calls: seconds the queue stays empty before the tail is sent and the key released"},
};

}  // namespace

std::span<const TSettingKey> SettingKeys()
{
    return Keys;
}

const TSettingKey* FindSettingKey(std::string_view name)
{
    for (const TSettingKey& key : Keys)
        if (key.Name == name)
            return &key;
    return nullptr;
}

std::string SettingKeyNames()
{
    std::string names;
    for (const TSettingKey& key : Keys)
        names += (names.empty() ? "" : ", ") + std::string(key.Name);
    return names;
}

}  // namespace tonkarel::settings
