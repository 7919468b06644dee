#include "keying/KeyedCallSource.h"

#include "signal/CallNumber.h"
#include "signal/ToneGroups.h"

namespace tonkarel::keying {

TKeyedCallSource::TKeyedCallSource(signal::TCallSource& calls, TKeyControl& control, signal::TSignalState& state,
                                   std::function<TStreamPosition()> handed)
    : calls_(calls), control_(control), state_(state), handed_(std::move(handed)) {}

std::optional<std::string> TKeyedCallSource::TakeFirstCall() {
    std::optional<std::string> call = calls_.TakeFirstCall();
    // An entry that is not a call is dropped by the fill without a sound: it needs no lead-in.
    if (!call || !signal::IsCallNumber(*call)) return call;
    // The pending samples follow the last one handed, so the call would begin here.
    const TStreamPosition at = handed_() + state_.PendingSamples.size();
    for (std::size_t groups = control_.CallTaken(at); groups > 0; --groups) signal::AppendIdleGroup(state_);
    callTaken_ = true;
    return call;
}

void TKeyedCallSource::FillDone() {
    if (!callTaken_) return;
    callTaken_ = false;
    // Every group is longer than a buffer, so the call taken was the last group appended and ends
    // where the pending samples end.
    control_.CallEnds(handed_() + state_.PendingSamples.size() - 1);
}

}  // namespace tonkarel::keying
