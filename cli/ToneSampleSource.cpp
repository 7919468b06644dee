/*
 * Fills each buffer with what is left of the lead-in, then the tone, then the zero line once the
 * tone has ended. The shrinking lead-in count and the tone's own position carry the progress from
 * one call to the next.
 */
#include "cli/ToneSampleSource.h"

#include <algorithm>
#include <utility>

namespace tonkarel::cli {

TToneSampleSource::TToneSampleSource(signal::TSteadyTone tone, std::uint64_t leadIn,
                                     std::optional<std::uint64_t> length)
    : tone_(std::move(tone)), leadIn_(leadIn), length_(length) {}

bool TToneSampleSource::Ended() const { return length_ && tone_.Position() >= *length_ && tone_.AtCycleStart(); }

void TToneSampleSource::Fill(std::span<signal::Sample> buffer) {
    const auto silence = static_cast<std::size_t>(std::min<std::uint64_t>(leadIn_, buffer.size()));
    std::fill_n(buffer.begin(), silence, signal::ZeroLine);
    leadIn_ -= silence;
    std::span<signal::Sample> rest = buffer.subspan(silence);
    std::size_t toned = 0;
    while (toned < rest.size() && !Ended()) {
        // Up to the nominal length in one go, then sample by sample to the end of the cycle.
        std::uint64_t stretch = rest.size() - toned;
        // With a nominal length of 100, the tone at 90 and room for 64, the first stretch is 10
        // samples; after that it is 1, so Ended() is asked again before each further sample.
        if (length_) stretch = tone_.Position() < *length_ ? std::min(stretch, *length_ - tone_.Position()) : 1;
        tone_.Fill(rest.subspan(toned, static_cast<std::size_t>(stretch)));
        toned += static_cast<std::size_t>(stretch);
    }
    std::fill(rest.begin() + static_cast<std::ptrdiff_t>(toned), rest.end(), signal::ZeroLine);
}

}  // namespace tonkarel::cli
