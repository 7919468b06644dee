#pragma once
// The --device value of the commands that play: a number from `tonkarel-cli devices`, a sound
// server's sink (pulse:NAME, or a unique part of its description such as "Transmitter"), or an
// ALSA device name (alsa:NAME, or any other name: "plughw:1,0", "file:FILE=out.raw,FORMAT=raw").

#include <optional>
#include <string>

#include "onair/OutputChoice.h"
#include "settings/Settings.h"

namespace tonkarel::cli {

// The output of the settings in force, with --device (when given) standing in for their device
// (see onair::ChooseOutput). Throws TCommandError (bad input) for an empty value, a number above
// audio::HighestDeviceNumber, or a name that names no device, such as a part of a description
// that several sinks share.
onair::TOutputChoice OutputForArguments(const settings::TSettings& loaded, const std::optional<std::string>& device);

}  // namespace tonkarel::cli
