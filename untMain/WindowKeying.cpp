/*
 * Reads the user's keying settings and takes the transmitter key through a run. BeforeStart opens
 * the key and builds the control and keyed queue on it, Advance moves them along the played
 * timeline, StreamEnded passes on the device's close, and Release dismantles everything. A null
 * control_ means no run or tail is under way, and Advance and StreamEnded then do nothing.
 * Failures come back as text, success as nothing.
 */
#include "untMain/WindowKeying.h"

#include <algorithm>

#include "AudioIO/WaveOut.h"
#include "keying/TransmitterKey.h"
#include "settings/Settings.h"
#include "settings/ValueChecks.h"
#include "signal/ToneGroups.h"

namespace tonkarel::window {

std::optional<TWindowSettings> ReadWindowSettings() {
    settings::TSettings loaded = settings::TSettings::ForUser();
    TWindowSettings result;
    if (const auto problem = loaded.Load()) {
        result.Problem = *problem;
        return result;
    }
    if (!loaded.FileExists()) return std::nullopt;
    if (!loaded.Value("device").empty()) result.Device = loaded.Value("device");
    // The values have passed their keys' checks.
    result.Ptt = *keying::ParseKeyLine(loaded.Value("ptt")).Line;
    result.Keying.TxDelay = std::chrono::milliseconds(*settings::WholeNumberValue(loaded.Value("txdelay")));
    result.Keying.TxTail = std::chrono::milliseconds(*settings::WholeNumberValue(loaded.Value("txtail")));
    result.Keying.Timeout = std::chrono::seconds(*settings::WholeNumberValue(loaded.Value("timeout")));
    result.Keying.Hold = std::chrono::milliseconds(*settings::SecondsAsMilliseconds(loaded.Value("hold")));
    // Any value but "calls" selects run mode.
    result.Keying.Mode = loaded.Value("keymode") == "calls" ? keying::TKeyMode::Calls : keying::TKeyMode::Run;
    return result;
}

std::uint32_t WindowDeviceId(const std::string& device) {
    // Four digits at most, so stoul cannot overflow: "12" gives id 12, while "12345" is registered
    // as a name.
    if (!device.empty() && device.size() <= 4 &&
        std::all_of(device.begin(), device.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return static_cast<std::uint32_t>(std::stoul(device));
    return audio::RegisterWaveOutDeviceName(device);
}

std::optional<std::string> TWindowKeying::BeforeStart(signal::TSignalState& signal, signal::TCallSource& queue,
                                                      const signal::TPlayedTimeline& timeline,
                                                      std::uint32_t frameRate) {
    Release();
    keying::TOpenedKey opened = keying::OpenTransmitterKey(settings_.Ptt);
    if (opened.Error) return opened.Error->Line();
    key_ = std::move(opened.Key);
    // One idle group is rendered into a copy with no pending samples, so its size is exactly the
    // group length the control needs and the real signal stays unchanged.
    signal::TSignalState scratch = signal;
    scratch.PendingSamples.clear();
    signal::AppendIdleGroup(scratch);
    control_ = std::make_unique<keying::TKeyControl>(*key_, settings_.Keying, frameRate, scratch.PendingSamples.size());
    keyed_ =
        std::make_unique<keying::TKeyedCallSource>(queue, *control_, signal, [&timeline] { return timeline.Handed(); });
    // These groups go into the signal ahead of any call; in calls mode none are added here.
    if (settings_.Keying.Mode == keying::TKeyMode::Run)
        for (std::size_t group = 0; group < control_->TxDelayGroups(); ++group) signal::AppendIdleGroup(signal);
    if (auto error = control_->StreamStarting(keying::TKeyClock::now())) {
        Release();
        return error->Line();
    }
    return std::nullopt;
}

std::optional<std::string> TWindowKeying::Advance(const signal::TPlayedTimeline& timeline) {
    if (!control_) return std::nullopt;
    const auto now = keying::TKeyClock::now();
    auto error = control_->Advance(timeline.Started(), timeline.Played(), now);
    // Tick runs only if Advance succeeded, and with the same time, so the first failure is the one
    // reported.
    if (!error) error = control_->Tick(now);
    if (error) return error->Line();
    if (control_->Finished()) Release();
    return std::nullopt;
}

void TWindowKeying::StreamEnded() {
    if (control_) control_->StreamEnded(keying::TKeyClock::now());
}

std::optional<std::string> TWindowKeying::Release() {
    std::optional<std::string> failure;
    if (control_)
        if (auto error = control_->UnkeyNow()) failure = error->Line();
    // Unkeying needs the control, so it comes first; then each object goes before the one it was
    // built on: queue, control, key.
    keyed_.reset();
    control_.reset();
    key_.reset();
    return failure;
}

}  // namespace tonkarel::window
