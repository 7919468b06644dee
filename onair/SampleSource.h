#pragma once
// What the engine streams in place of the call generator: any run of samples at the output's
// rate, such as a calibration tone. The engine fills each device buffer from it on its own thread,
// one buffer at a time, and stops filling once it has ended.

#include <span>

#include "signal/SignalState.h"

namespace tonkarel::onair {

class TSampleSource {
public:
    virtual ~TSampleSource() = default;
    // Fills the whole buffer; past the source's end it carries the zero line.
    virtual void Fill(std::span<signal::Sample> buffer) = 0;
    // Every sample the source has to send has been handed out.
    virtual bool Ended() const = 0;
};

}  // namespace tonkarel::onair
