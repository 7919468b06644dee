#pragma once
// The header of a WAV file arriving on a stream: what its samples are and where they begin, read
// from the bytes seen so far, so that a recorder's live output (arecord and sox write WAV by
// default) is decoded as it comes instead of after its end.

#include <cstddef>
#include <span>
#include <string>

#include "soundin/RawInput.h"

namespace tonkarel::soundin {

struct TWaveHeader {
    enum class TState {
        NeedMore,     // the samples have not begun yet: read more and ask again
        Samples,      // Layout is known; the samples begin at DataOffset
        NotStreamed,  // a WAV whose samples this does not convert (compressed, RF64): read it whole
        Broken,       // not a WAV file after all, or damaged: Problem says how
    };
    TState State = TState::NeedMore;
    TRawLayout Layout;
    std::size_t DataOffset = 0;
    std::string Problem;
};

// Whether the bytes begin as a WAV file ("RIFF", a size, "WAVE").
bool BeginsAsWave(std::span<const unsigned char> start);
// Reads the header from the stream's first bytes.
TWaveHeader ReadWaveHeader(std::span<const unsigned char> start);

}  // namespace tonkarel::soundin
