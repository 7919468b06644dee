#pragma once
// The transmitter's key over one stream, as the engine and the window both drive it: the key
// (driven to "not keyed" when opened), its control on the stream's timeline, and the keyed call
// source that puts the lead-in before a call taken while unkeyed. The TX delay applies only where
// something is keyed (a key line, or vox): with no key line the stream starts as it is asked to.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "keying/KeyControl.h"
#include "keying/KeyLine.h"
#include "keying/KeyedCallSource.h"
#include "keying/TransmitterKey.h"
#include "signal/CallSource.h"
#include "signal/PlayedTimeline.h"
#include "signal/SignalState.h"

namespace tonkarel::onair {

// Opens the key a line names (OpenTransmitterKey; a test gives a recording key instead).
using TKeyOpener = std::function<keying::TOpenedKey(const keying::TKeyLine& line)>;

// The timing as it applies to `line`: no TX delay where nothing is keyed.
keying::TKeyTiming TimingForLine(const keying::TKeyLine& line, keying::TKeyTiming timing);

// One idle group's length at the state's rate and tone table.
std::uint64_t IdleGroupSamples(const signal::TSignalState& signal);

class TStreamKeying {
public:
    // Opens the key and sets up its control for a stream of `signal` whose calls come from
    // `calls` and whose progress `timeline` follows; all three must outlive it. Returns the
    // failure's text; the key is not open then.
    std::optional<std::string> Open(const TKeyOpener& open, const keying::TKeyLine& line, keying::TKeyTiming timing,
                                    signal::TSignalState& signal, signal::TCallSource& calls,
                                    const signal::TPlayedTimeline& timeline);
    bool IsOpen() const { return control_ != nullptr; }

    // Idle groups before the first call: `asked`, and in run mode at least the TX delay's.
    std::size_t LeadInGroups(std::size_t asked) const;
    keying::TKeyControl& Control() { return *control_; }
    const keying::TKeyControl& Control() const { return *control_; }
    // The calls as the fill is to take them while the key is open.
    signal::TCallSource& Calls() { return *keyed_; }
    // After each fill.
    void FillDone() { keyed_->FillDone(); }
    // Unkeys at once and lets the key go; the failure's text, if unkeying failed.
    std::optional<std::string> Release();

private:
    keying::TKeyTiming timing_;
    std::unique_ptr<keying::TTransmitterKey> key_;
    // The control and the keyed source go before the key they drive.
    std::unique_ptr<keying::TKeyControl> control_;
    std::unique_ptr<keying::TKeyedCallSource> keyed_;
};

}  // namespace tonkarel::onair
