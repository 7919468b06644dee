#pragma once
// What `tonkarel-cli tone` streams: the zero line while the transmitter comes up (the TX delay),
// then the steady tone, without end or for a given length; a tone of a given length runs on to the
// end of its last cycle, so that it stops on the zero line without a click.

#include <cstdint>
#include <optional>
#include <span>

#include "onair/SampleSource.h"
#include "signal/SteadyTone.h"

namespace tonkarel::cli {

class TToneSampleSource final : public onair::TSampleSource {
public:
    // leadIn: samples of the zero line before the tone; length: the tone's nominal samples, or
    // none for a tone that goes on until playing is stopped.
    TToneSampleSource(signal::TSteadyTone tone, std::uint64_t leadIn, std::optional<std::uint64_t> length);

    void Fill(std::span<signal::Sample> buffer) override;
    bool Ended() const override;

private:
    signal::TSteadyTone tone_;
    std::uint64_t leadIn_;
    std::optional<std::uint64_t> length_;
};

}  // namespace tonkarel::cli
