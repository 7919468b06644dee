#pragma once
// The receiver: samples in, calls out. It reads the stream in blocks of any size, at any rate from
// 2400 frames per second up, and keeps a fixed amount of state however long the stream runs, so it
// serves a live input as well as a file.
//
// A call is reported once its idle tone has ended, about a second after its start. A call sent
// several times with idle between is reported each time.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "receiver/CallFraming.h"
#include "receiver/DecodedCall.h"
#include "receiver/HopSums.h"
#include "receiver/ToneEnergies.h"

namespace tonkarel::receiver {

// The rate must leave the highest tone, at the largest clock error, well below half the rate.
inline constexpr double LowestDecoderRate = 2400.0;
inline constexpr double HighestDecoderRate = 768000.0;

class TCallDecoder {
public:
    // Throws std::invalid_argument with RateProblem's text when the rate cannot be used.
    explicit TCallDecoder(double sampleRate);

    // Why the receiver cannot work at that rate (every tone must lie well below half of it), or nothing.
    static std::optional<std::string> RateProblem(double sampleRate);

    // Samples of one channel, full scale at -1 and 1. Returns the calls completed by them, in order.
    std::vector<TDecodedCall> Feed(std::span<const float> samples);
    // The stream has ended: returns the calls still being heard out. The stream may go on afterwards,
    // as if a second of silence had come between.
    std::vector<TDecodedCall> Finish();

    double SampleRate() const { return Rate; }

private:
    void HopCompleted(std::vector<TDecodedCall>& found);
    void Emit(std::vector<TDecodedCall>& found);
    TDecodedCall Describe(const TFramedCall& framed) const;

    double Rate;
    std::size_t HopSamples;
    THopSums Front;
    TCallFraming Framing;
    TToneEnergies Energies;
    std::optional<TFramedCall> Pending;
    // The clear readings of the last few dozen hops, oldest first: the neighbours of Pending.
    std::vector<TClearReading> Clear;
    std::int64_t EarliestNextStart = 0;
};

}  // namespace tonkarel::receiver
