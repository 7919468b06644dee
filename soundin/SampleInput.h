#pragma once
// Where decode's samples come from, as one small interface: each read hands back the next block of
// the first channel, full scale at -1 and 1; an empty block without a failure is the end. Nothing
// here prints or exits: a failure is the block's text, naming the input.

#include <span>
#include <string>

namespace tonkarel::soundin {

struct TInputBlock {
    std::span<const float> Samples;
    std::string Failure;  // empty unless reading failed
};

class TSampleInput {
public:
    virtual ~TSampleInput() = default;
    virtual double Rate() const = 0;
    virtual TInputBlock Read() = 0;
};

// The frames read at a time.
inline constexpr std::size_t InputBlockFrames = 4096;

}  // namespace tonkarel::soundin
