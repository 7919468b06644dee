#pragma once
// The send queue as the buffer fill sees it when the transmitter is keyed per call: a call taken
// while the transmitter is (or will by then be) unkeyed gets the lead-in's idle groups in front of
// it, and the key control learns where each call begins and ends.
//
//   TKeyedCallSource keyed(queue, control, state, [&] { return timeline.Handed(); });
//   signal::FillBufferOrSilence(state, keyed, timeline, buffer);
//   keyed.FillDone();

#include <functional>

#include "keying/KeyControl.h"
#include "signal/CallSource.h"
#include "signal/SignalState.h"

namespace tonkarel::keying {

class TKeyedCallSource final : public signal::TCallSource {
public:
    // handed: how many samples of the stream have gone to the device so far.
    TKeyedCallSource(signal::TCallSource& calls, TKeyControl& control, signal::TSignalState& state,
                     std::function<TStreamPosition()> handed);

    bool QueueHeld() const override { return calls_.QueueHeld(); }
    std::optional<std::string> TakeFirstCall() override;
    void CallRejected(std::string_view entry, std::string_view reason) override { calls_.CallRejected(entry, reason); }

    // After each fill: tells the control where a call taken in it ends. Call it after the fill
    // has handed the buffer.
    void FillDone();

private:
    signal::TCallSource& calls_;
    TKeyControl& control_;
    signal::TSignalState& state_;
    std::function<TStreamPosition()> handed_;
    bool callTaken_ = false;
};

}  // namespace tonkarel::keying
