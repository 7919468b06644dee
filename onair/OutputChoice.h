#pragma once
// The one rule from the settings in force to where and how the engine sends: the output device
// (always as audio::ChooseWaveOutDevice picks it), the key line and its timing. The window, play,
// scan, tone and the station all take their output from here, so the same settings file sends to
// the same output whichever of them runs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "AudioIO/WaveOut.h"
#include "keying/KeyControl.h"
#include "keying/KeyLine.h"
#include "settings/Settings.h"

namespace tonkarel::onair {

struct TOutputChoice {
    std::uint32_t DeviceId = audio::WAVE_MAPPER;
    // The device named, as what it is ("Transmitter (pulse:transmitter)", ALSA device
    // "plughw:1,0"); nothing for the default output.
    std::optional<std::string> Device;
    keying::TKeyLine Ptt = keying::TNoKeyLine{};
    keying::TKeyTiming Keying;
    // Not empty: the device named is none, and this says why (DeviceId is then the default's).
    std::string DeviceProblem;
};

// The output of `loaded`, whose values have passed their keys' checks (options already laid
// over them); `device`, when given, stands in for the settings' device.
TOutputChoice ChooseOutput(const settings::TSettings& loaded, std::optional<std::string_view> device = std::nullopt);

// The keying timing of `loaded` alone.
keying::TKeyTiming KeyTiming(const settings::TSettings& loaded);

}  // namespace tonkarel::onair
