#pragma once
// One call as the receiver heard it.

#include <array>
#include <string>

#include "signal/CallNumber.h"

namespace tonkarel::receiver {

struct THeardTone {
    char Name = '?';         // '0'-'9', or 'R' for the repeat tone
    double Frequency = 0.0;  // hertz, as measured
};

struct TDecodedCall {
    double StartSeconds = 0.0;  // start of the first digit tone, from the start of the stream
    std::string Number;         // six digits, the repeat rule undone
    double LevelDbfs = 0.0;     // peak level of the digit tones; a full-scale sine is 0 dBFS
    double SnrDb = 0.0;         // estimated signal power over the noise power of the whole band
    std::array<THeardTone, signal::CallNumberLength> Tones{};
};

}  // namespace tonkarel::receiver
