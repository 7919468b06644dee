#pragma once
// Whether a call starts at a given hop: 200 ms of the idle tone (what ends every call and every idle
// group), the six digit tones, each 100 ms and each a different tone from the one before, then
// 200 ms of the idle tone, with the tone after belonging to something else. Every slot must hold
// one tone that stands clearly above the noise and above every other tone, and must end where the
// slot ends: a tone counts as gone from a slot where it holds no more than its own background.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "receiver/ToneEnergies.h"

namespace tonkarel::receiver {

// The pieces of a call as the framing sees them: the idle tone before in two halves, six digit
// slots, the idle tone after in two halves, the slot after.
inline constexpr std::size_t IdleSlots = 2;
inline constexpr std::size_t FirstDigitSlot = IdleSlots;
inline constexpr std::size_t SlotCount = IdleSlots + 6 + IdleSlots + 1;

struct TFramedCall {
    std::int64_t StartHop = 0;
    std::size_t Scale = NominalScale;
    double Score = 0.0;       // summed tone energy over the noise, for choosing between neighbours
    double ToneEnergy = 0.0;  // mean energy of the digit tones, noise removed
    double NoiseEnergy = 0.0;
    double SlotEnergy = 0.0;                   // energy of the strongest tone, summed over the digit and idle slots
    std::array<std::size_t, 6> Tones{};        // tone index of each digit slot
    std::array<std::int64_t, 6> WindowEnds{};  // where each digit slot's window ends
    // Heard best at a clock hypothesis past the tolerance: not reported, as a tone may have been
    // taken for its neighbour.
    bool OutsideTolerance = false;
};

// A reading whose every slot stands clear of the noise, whether or not it passed the other tests.
// Where such a reading near a call gives another number, the call is in doubt; where one that holds
// more of the tones was no call (what came before it was not the idle tone), neither is the call.
struct TClearReading {
    std::int64_t StartHop = 0;
    std::array<std::size_t, 6> Tones{};
    double SlotEnergy = 0.0;
    bool NotACall = false;
    // Read at a clock hypothesis past the tolerance: where it holds about as much as the call, the
    // clock may be further off still, and the call's tones taken for their neighbours.
    bool OutsideTolerance = false;
};

class TCallFraming {
public:
    TCallFraming(double sampleRate, std::size_t hopSamples, std::size_t windowHops);

    // How many hops after a call's start the last window it needs has ended, at the slowest clock.
    std::int64_t LagHops() const { return MaxLag; }
    // The best-scoring reading of a call starting at that hop, over every clock hypothesis, if it
    // scores more than beat; nothing when no hypothesis gives a well-formed call that does. Every
    // clear reading met on the way is added to clear.
    std::optional<TFramedCall> Frame(const TToneEnergies& energies, std::int64_t startHop, double beat,
                                     std::vector<TClearReading>& clear) const;

    // Each digit tone's frequency over the table's, measured from the peak of its energy across
    // the neighbouring clock hypotheses, while the call's windows are still held.
    static std::array<double, 6> FrequencyFactors(const TToneEnergies& energies, const TFramedCall& framed);

private:
    std::optional<TFramedCall> FrameAtScale(const TToneEnergies& energies, std::int64_t startHop, std::size_t scale,
                                            double beat, std::vector<TClearReading>& clear) const;
    // Where the window centred on a moment of the call ends, in hops, at a clock hypothesis.
    std::int64_t WindowEnd(std::int64_t startHop, double centreSeconds, std::size_t scale) const;

    double HopSeconds;
    double WindowHops;
    std::array<double, ToneCount> ToneLength{};  // seconds of each digit and repeat tone
    double IdleLength = 0.0;
    // Hops per second of the call as heard, per hypothesis.
    std::array<double, ScaleCount> HopsPerSecond{};
    std::int64_t MaxLag = 0;
    // Where the windows of the quick look at the idle tone end, from the start hop, per hypothesis.
    std::array<std::array<std::int64_t, IdleSlots>, ScaleCount> QuickIdleEnds{};
};

}  // namespace tonkarel::receiver
