/*
 * Turns loaded settings into the output the engine will use. ChooseOutput settles the device,
 * parses the key line and takes the timing from KeyTiming, which can also be called alone. Neither
 * keeps any state between calls.
 */
#include "onair/OutputChoice.h"

#include <chrono>

#include "AudioIO/DeviceChoice.h"
#include "settings/ValueChecks.h"

namespace tonkarel::onair {

keying::TKeyTiming KeyTiming(const settings::TSettings& loaded) {
    keying::TKeyTiming timing;
    // The parsed results here are dereferenced without a test, so the settings must have passed
    // their checks before this runs.
    timing.TxDelay = std::chrono::milliseconds(*settings::WholeNumberValue(loaded.Value("txdelay")));
    timing.TxTail = std::chrono::milliseconds(*settings::WholeNumberValue(loaded.Value("txtail")));
    timing.Timeout = std::chrono::seconds(*settings::WholeNumberValue(loaded.Value("timeout")));
    timing.Hold = std::chrono::milliseconds(*settings::SecondsAsMilliseconds(loaded.Value("hold")));
    // Any keymode other than "calls" means run mode.
    timing.Mode = loaded.Value("keymode") == "calls" ? keying::TKeyMode::Calls : keying::TKeyMode::Run;
    return timing;
}

TOutputChoice ChooseOutput(const settings::TSettings& loaded, std::optional<std::string_view> device) {
    TOutputChoice output;
    const std::string_view named = device ? *device : std::string_view(loaded.Value("device"));
    // An empty device setting is the default output; an empty --device is a device named.
    if (device || !named.empty()) {
        const audio::TDeviceChoice choice = audio::ChooseWaveOutDevice(named);
        output.DeviceId = choice.DeviceId;
        output.Device = choice.Description;
        output.DeviceProblem = choice.Problem;
    }
    // As with the timing, the key line is taken as already checked.
    output.Ptt = *keying::ParseKeyLine(loaded.Value("ptt")).Line;
    output.Keying = KeyTiming(loaded);
    return output;
}

}  // namespace tonkarel::onair
