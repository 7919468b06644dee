#pragma once
// The window's transmitter keying, from the settings file read at start-up: the output device, the
// key line and its timing. Without a settings file the window has none of this and behaves as it
// always did. Keys on the stream's timeline (see keying/KeyControl.h); the window polls it while a
// run or its tail lasts.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "keying/KeyControl.h"
#include "keying/KeyLine.h"
#include "keying/KeyedCallSource.h"
#include "signal/CallSource.h"
#include "signal/PlayedTimeline.h"
#include "signal/SignalState.h"

namespace tonkarel::window {

struct TWindowSettings {
    std::optional<std::string> Device;  // a device number or name; nothing: the system's default
    keying::TKeyLine Ptt = keying::TNoKeyLine{};
    keying::TKeyTiming Keying;
    // A settings file that could not be used: its message, shown at Start instead of sending.
    std::optional<std::string> Problem;
};

// The settings file of the user, or nothing when there is none (the window as it always was).
std::optional<TWindowSettings> ReadWindowSettings();

// The device id the window opens for a device setting: digits are a number, anything else a name.
std::uint32_t WindowDeviceId(const std::string& device);

class TWindowKeying {
public:
    explicit TWindowKeying(TWindowSettings settings) : settings_(std::move(settings)) {}

    const TWindowSettings& Settings() const { return settings_; }

    // Before Play: opens the key (driven to "not keyed"), puts the TX delay's idle groups in front
    // and, in run mode, keys. Returns the failure's text; nothing is to be sent then.
    std::optional<std::string> BeforeStart(signal::TSignalState& signal, signal::TCallSource& queue,
                                           const signal::TPlayedTimeline& timeline, std::uint32_t frameRate);
    // The queue as the fill is to see it during the run.
    signal::TCallSource& Calls() { return *keyed_; }
    void AfterFill() { keyed_->FillDone(); }
    // Carries out what is due; the failure's text means: stop the sound.
    std::optional<std::string> Advance(const signal::TPlayedTimeline& timeline);
    // The device has closed: the tail runs, then the key comes up (through Advance).
    void StreamEnded();
    // Unkeys at once and lets the key go; the failure's text, if unkeying failed.
    std::optional<std::string> Release();
    // Whether Advance is still needed: a run, or a tail, is under way.
    bool Active() const { return control_ != nullptr; }

private:
    TWindowSettings settings_;
    std::unique_ptr<keying::TTransmitterKey> key_;
    std::unique_ptr<keying::TKeyControl> control_;
    std::unique_ptr<keying::TKeyedCallSource> keyed_;
};

}  // namespace tonkarel::window
