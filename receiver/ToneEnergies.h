#pragma once
// Sliding matched filters over the hop sums: for each tone and each clock-error hypothesis, the
// energy of the last WindowHops hops, kept for a fixed number of hops back. A sound card whose
// clock is off moves every tone by the same factor, so the hypotheses are factors on the whole table.

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "receiver/HopSums.h"

namespace tonkarel::receiver {

// Clock-error hypotheses: factors on every frequency from 0.975 to 1.025. The receiver hears calls up
// to 2 % off; the outermost hypotheses are there to recognise a call further off, which is dropped
// rather than read at the nearest hypothesis that fits, where a tone may pass for its neighbour.
inline constexpr std::size_t ScaleCount = 11;
inline constexpr std::size_t NominalScale = ScaleCount / 2;
double ScaleFactor(std::size_t scale);
inline bool OutsideTolerance(std::size_t scale) { return scale == 0 || scale + 1 == ScaleCount; }

// How far back a tone's background reaches: about a second.
inline constexpr std::size_t BackgroundHops = 320;

// The strongest tone of one window at one hypothesis, and the energy of the next strongest.
struct TStrongestTone {
    std::size_t Tone = 0;
    float Energy = 0.0F;
    float RunnerUp = 0.0F;
};

class TToneEnergies {
public:
    TToneEnergies(double sampleRate, std::size_t hopSamples, std::size_t windowHops, std::size_t historyHops);

    // Adds one hop; the window ending at that hop becomes the newest.
    void Add(const THopSum& hop);
    // Index of the newest hop, -1 before the first.
    std::int64_t NewestHop() const { return Newest; }

    // Energy of a tone in the window that ends at the given hop, as squared peak amplitude (a sine of
    // amplitude A filling the window gives A^2). Hops before the stream, or older than the history, give 0.
    float Energy(std::int64_t windowEndHop, std::size_t scale, std::size_t tone) const {
        return Energies(windowEndHop, scale)[tone];
    }
    // All tones' energies at once, ToneCount of them.
    const float* Energies(std::int64_t windowEndHop, std::size_t scale) const {
        if (!Held(windowEndHop)) return Nothing.data();
        return EnergyStore.data() + (Slot(windowEndHop) * ScaleCount + scale) * ToneCount;
    }
    // The strongest tone of the window that ends at the given hop, found once as the hop is added,
    // since the framing asks again and again.
    TStrongestTone Strongest(std::int64_t windowEndHop, std::size_t scale) const {
        return Held(windowEndHop) ? StrongestStore[Slot(windowEndHop) * ScaleCount + scale] : TStrongestTone{};
    }
    // Whether the idle tone is the strongest there.
    bool IdleStrongest(std::int64_t windowEndHop, std::size_t scale) const {
        return Strongest(windowEndHop, scale).Tone == IdleTone;
    }
    // Mean energy that noise alone leaves in one tone's window at that hop, estimated from the
    // quietest tones (at most one tone is on air at a time).
    float NoiseEnergy(std::int64_t windowEndHop) const;
    // A tone's background: its mean energy over the BackgroundHops windows up to that hop, at a
    // hypothesis. A steady carrier, a second transmitter or an echo raise it; silence keeps it low.
    float Background(std::int64_t windowEndHop, std::size_t scale, std::size_t tone) const {
        return Held(windowEndHop) ? BackgroundStore[(Slot(windowEndHop) * ScaleCount + scale) * ToneCount + tone]
                                  : 0.0F;
    }

    std::size_t WindowSamples() const { return WindowHops * HopSamples; }

private:
    // The history is a power of two long, so a hop's place in it is a mask away.
    std::size_t Slot(std::int64_t hop) const { return static_cast<std::size_t>(hop) & (HistoryHops - 1); }
    bool Held(std::int64_t hop) const {
        return hop >= 0 && hop <= Newest && Newest - hop < static_cast<std::int64_t>(HistoryHops);
    }

    std::size_t HopSamples;
    std::size_t WindowHops;
    std::size_t HistoryHops;
    double EnergyScale;
    // Per hypothesis and tone (ScaleCount x ToneCount lanes, real and imaginary parts apart so the
    // loops over them run in vector registers): the phase turn per hop away from the nominal tone,
    // the current turn, the last WindowHops turned hop sums, and their running sum.
    static constexpr std::size_t Lanes = ScaleCount * ToneCount;
    std::vector<float> TurnPerHopRe, TurnPerHopIm;
    std::vector<float> TurnRe, TurnIm;
    std::vector<float> RecentRe, RecentIm;
    std::vector<float> SumRe, SumIm;
    std::vector<float> EnergyStore;              // HistoryHops x ScaleCount x ToneCount
    std::vector<TStrongestTone> StrongestStore;  // HistoryHops x ScaleCount
    std::vector<float> BackgroundStore;          // HistoryHops x ScaleCount x ToneCount
    std::vector<double> BackgroundSum;           // ScaleCount x ToneCount: the last BackgroundHops energies
    std::array<float, ToneCount> Nothing{};
    std::vector<float> Noise;  // HistoryHops
    std::int64_t Newest = -1;
};

}  // namespace tonkarel::receiver
