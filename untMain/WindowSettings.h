#pragma once
// The window's output and keying from the settings file shared with tonkarel-cli, through the one
// rule every front-end uses (onair::ChooseOutput): the output device, the key line and its timing.
// The window reads the file at each Start, so that a file mended while it runs takes effect.
// Without a settings file the window has none of this and behaves as it always did.

#include <cstdint>
#include <optional>
#include <string>

#include "AudioIO/WaveOut.h"
#include "keying/KeyControl.h"
#include "keying/KeyLine.h"

namespace tonkarel::window {

struct TWindowSettings {
    std::uint32_t DeviceId = audio::WAVE_MAPPER;
    keying::TKeyLine Ptt = keying::TNoKeyLine{};
    keying::TKeyTiming Keying;
    // A settings file that could not be used: its message, shown at Start instead of sending.
    std::optional<std::string> Problem;
    // The device setting names no output: why, shown at Start instead of sending.
    std::optional<std::string> DeviceProblem;
};

// The settings file of the user as it is now, or nothing when there is none (the window as it
// always was).
std::optional<TWindowSettings> ReadWindowSettings();

}  // namespace tonkarel::window
