#pragma once
// The tone signal at an IQ rate, in floating point, normalised to +-1: the same tones in the same
// order as the 8-bit stream, each with its frequency, starting at phase zero and lasting exactly as
// long as it does at 22025 frames per second (its 8-bit length there, times the rate's multiple).
// The tones are made afresh at the IQ rate, never taken from the 8-bit samples, which would carry
// images of 22025 Hz onto the air.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "signal/SignalState.h"
#include "signal/ToneGroups.h"

namespace tonkarel::iq {

class TIqToneSignal {
public:
    // `amplitude` is the 8-bit stream's level, which sets the tones' exact lengths there.
    // Throws std::invalid_argument when the rate is not an IQ rate or the level cannot make the tones.
    TIqToneSignal(std::uint32_t iqRate, std::uint8_t amplitude);

    std::uint32_t Rate() const noexcept { return rate_; }

    // Append one group's tone signal; CallGroup throws std::invalid_argument, appending nothing, when
    // the call is not a call number.
    void AppendIdleGroup(std::vector<float>& out);
    void AppendCallGroup(std::string_view callNumber, std::vector<float>& out);

    // Lengths of the groups in IQ samples, without making them.
    std::uint64_t IdleGroupLength();
    std::uint64_t CallGroupLength(std::string_view callNumber);

private:
    struct TTone {
        std::uint16_t Frequency;
        std::uint16_t DurationMs;
        std::vector<float> Samples;
    };
    const std::vector<float>& Tone(const signal::TToneRequest& request);
    void AppendGroup(std::span<const signal::TToneRequest> tones, std::vector<float>& out);
    std::uint64_t GroupLength(std::span<const signal::TToneRequest> tones);

    std::uint32_t rate_;
    std::uint32_t multiple_;
    signal::TSignalState base_;  // the 8-bit stream's state at 22025, for the lengths
    std::vector<TTone> tones_;   // each tone of the table made once at this rate
};

}  // namespace tonkarel::iq
