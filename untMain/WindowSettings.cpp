/*
 * Converts the user's settings file into window settings; a load problem returns early with the
 * other fields at their defaults, and an absent file yields nothing.
 */
#include "untMain/WindowSettings.h"

#include "onair/OutputChoice.h"
#include "settings/Settings.h"

namespace tonkarel::window {

std::optional<TWindowSettings> ReadWindowSettings() {
    settings::TSettings loaded = settings::TSettings::ForUser();
    TWindowSettings result;
    if (const auto problem = loaded.Load()) {
        result.Problem = *problem;
        return result;
    }
    if (!loaded.FileExists()) return std::nullopt;
    const onair::TOutputChoice output = onair::ChooseOutput(loaded);
    result.DeviceId = output.DeviceId;
    // Stored only when there is text, so a set DeviceProblem is never empty.
    if (!output.DeviceProblem.empty()) result.DeviceProblem = output.DeviceProblem;
    result.Ptt = output.Ptt;
    result.Keying = output.Keying;
    return result;
}

}  // namespace tonkarel::window
