#include "receiver/CallFraming.h"

#include <algorithm>
#include <cmath>
#include <numbers>


namespace tonkarel::receiver {
namespace {

// How clearly a slot's tone must stand out, as energy ratios. Noise energy in a window is
// exponentially distributed, so each step of these ratios changes the chance of noise faking a
// tone by a constant factor; together with the six-plus-two slot structure they keep noise, silence
// and sweeping tones from ever making a call.
constexpr double ToneOverNoise = 4.0;
constexpr double ToneOverRunnerUp = 2.3;
// A tone must be this much weaker in the slots beside its own, and no more than noise there (or far
// weaker still, when there is hardly any noise): it started and ended on time. A sweeping tone
// lingers in the next slot and fails this.
constexpr double ToneOverNeighbour = 2.5;
constexpr double NeighbourOverNoise = 7.0;
constexpr double ToneOverQuietNeighbour = 30.0;
// A call is reported only when the chances that any of its slots holds the wrong tone add up to
// less than this. It is what keeps weak calls from coming out with a wrong digit.
constexpr double MostChanceOfWrongTone = 1e-3;
// Below this energy (a sine of about -90 dBFS) nothing counts as a tone, however quiet the noise.
constexpr double QuietestNoiseEnergy = 1e-9;

struct TSlotReading {
    std::size_t Tone = 0;
    float Energy = 0.0F;
    float RunnerUp = 0.0F;
};

TSlotReading ReadSlot(const TToneEnergies& energies, std::int64_t windowEnd, std::size_t scale)
{
    TSlotReading reading;
    const float* row = energies.Energies(windowEnd, scale);
    for (std::size_t tone = 0; tone < ToneCount; ++tone) {
        const float energy = row[tone];
        if (energy > reading.Energy) {
            reading.RunnerUp = reading.Energy;
            reading.Energy = energy;
            reading.Tone = tone;
        } else if (energy > reading.RunnerUp) {
            reading.RunnerUp = energy;
        }
    }
    return reading;
}

// The measured frequency of a tone over the table's, from the peak of its energy across the
// neighbouring clock hypotheses.
double FrequencyFactor(const TToneEnergies& energies, std::int64_t windowEnd, std::size_t scale, std::size_t tone)
{
    if (scale == 0 || scale + 1 == ScaleCount)
        return ScaleFactor(scale);
    const double below = std::log(energies.Energy(windowEnd, scale - 1, tone) + 1e-30);
    const double at = std::log(energies.Energy(windowEnd, scale, tone) + 1e-30);
    const double above = std::log(energies.Energy(windowEnd, scale + 1, tone) + 1e-30);
    const double curvature = below - 2 * at + above;
    if (curvature >= 0)
        return ScaleFactor(scale);
    const double shift = std::clamp(0.5 * (below - above) / curvature, -0.5, 0.5);
    return ScaleFactor(scale) + shift * (ScaleFactor(1) - ScaleFactor(0));
}

// Logarithm of the modified Bessel function I0, which weighs how well an energy fits a tone of a
// known strength in noise (Abramowitz and Stegun 9.8.1 below 3.75, the asymptotic series above).
double LogBesselI0(double x)
{
    if (x < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return std::log(1 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
    }
    return x - 0.5 * std::log(2 * std::numbers::pi * x) + std::log(1 + 1 / (8 * x) + 9 / (128 * x * x));
}

// The chance that a slot's strongest tone is not the one sent, given the energies of all tones in
// noise units and the tone strength the whole call shows: the other tones' likelihoods over the sum.
double ChanceOfWrongTone(const float* energies, std::size_t winner, double noise, double strength)
{
    std::array<double, ToneCount> logLikelihood{};
    for (std::size_t tone = 0; tone < ToneCount; ++tone)
        logLikelihood[tone] = LogBesselI0(2 * std::sqrt(strength * energies[tone] / noise));
    double others = 0.0;
    for (std::size_t tone = 0; tone < ToneCount; ++tone)
        if (tone != winner)
            others += std::exp(logLikelihood[tone] - logLikelihood[winner]);
    return others / (1 + others);
}

}  // namespace

TCallFraming::TCallFraming(double sampleRate, std::size_t hopSamples, std::size_t windowHops)
{
    const double digit = DigitToneSeconds();
    const double idle = CallIdleSeconds();
    // Start and end of each slot in seconds after the call's start, on a true clock.
    const std::array<std::array<double, 2>, SlotCount> slots{{
        {-digit, 0.0},
        {0 * digit, 1 * digit},
        {1 * digit, 2 * digit},
        {2 * digit, 3 * digit},
        {3 * digit, 4 * digit},
        {4 * digit, 5 * digit},
        {5 * digit, 6 * digit},
        {6 * digit, 6 * digit + idle / 2},
        {6 * digit + idle / 2, 6 * digit + idle},
        {6 * digit + idle, 7 * digit + idle},
    }};
    const double hopSeconds = static_cast<double>(hopSamples) / sampleRate;
    for (std::size_t scale = 0; scale < ScaleCount; ++scale)
        for (std::size_t slot = 0; slot < SlotCount; ++slot) {
            // A clock running fast raises the tones and shortens them by the same factor.
            const double centre = (slots[slot][0] + slots[slot][1]) / 2 / ScaleFactor(scale) / hopSeconds;
            // The window ending at hop e is centred on hop e + 1 - windowHops / 2.
            const auto end = static_cast<std::int64_t>(std::lround(centre + static_cast<double>(windowHops) / 2 - 1));
            WindowEnd[scale][slot] = end;
            MaxLag = std::max(MaxLag, end);
        }
}

std::optional<TFramedCall> TCallFraming::Frame(const TToneEnergies& energies, std::int64_t startHop) const
{
    std::optional<TFramedCall> best;
    for (std::size_t scale = 0; scale < ScaleCount; ++scale)
        if (auto framed = FrameAtScale(energies, startHop, scale); framed && (!best || framed->Score > best->Score))
            best = framed;
    return best;
}

std::optional<TFramedCall> TCallFraming::FrameAtScale(const TToneEnergies& energies, std::int64_t startHop,
                                                      std::size_t scale) const
{
    const auto& ends = WindowEnd[scale];
    auto end = [&](std::size_t slot) { return startHop + ends[slot]; };

    // The idle tone after the digits is checked first: it rules out almost every hop at once.
    std::array<TSlotReading, SlotCount> readings{};
    for (std::size_t slot = SlotCount - 1 - IdleSlots; slot < SlotCount - 1; ++slot) {
        readings[slot] = ReadSlot(energies, end(slot), scale);
        if (readings[slot].Tone != IdleTone)
            return std::nullopt;
    }
    for (std::size_t slot = FirstDigitSlot; slot < FirstDigitSlot + 6; ++slot) {
        readings[slot] = ReadSlot(energies, end(slot), scale);
        const std::size_t tone = readings[slot].Tone;
        // A digit slot holds a digit or the repeat tone, never the tone sent just before it; the
        // first digit is always sent as itself.
        const bool first = slot == FirstDigitSlot;
        if (tone == IdleTone || (first && tone == RepeatTone) || (!first && tone == readings[slot - 1].Tone))
            return std::nullopt;
    }

    double noise = 0.0;
    for (std::size_t slot = 0; slot < SlotCount; ++slot)
        noise += energies.NoiseEnergy(end(slot));
    noise = std::max(noise / SlotCount, QuietestNoiseEnergy);

    double score = 0.0;
    for (std::size_t slot = FirstDigitSlot; slot < SlotCount - 1; ++slot) {
        const TSlotReading& reading = readings[slot];
        if (reading.Energy < ToneOverNoise * noise || reading.Energy < ToneOverRunnerUp * reading.RunnerUp)
            return std::nullopt;
        score += reading.Energy / noise;
    }
    // Each digit tone, and the idle tone as a whole, must be absent from the slots on either side.
    auto absent = [&](std::size_t slot, std::size_t tone, float energy) {
        const double there = energies.Energy(end(slot), scale, tone);
        return there * ToneOverNeighbour <= energy &&
               (there <= NeighbourOverNoise * noise || there * ToneOverQuietNeighbour <= energy);
    };
    for (std::size_t slot = FirstDigitSlot; slot < FirstDigitSlot + 6; ++slot) {
        const TSlotReading& reading = readings[slot];
        if (!absent(slot - 1, reading.Tone, reading.Energy) || !absent(slot + 1, reading.Tone, reading.Energy))
            return std::nullopt;
    }
    const std::size_t firstIdle = SlotCount - 1 - IdleSlots;
    if (!absent(firstIdle - 1, IdleTone, readings[firstIdle].Energy) ||
        !absent(SlotCount - 1, IdleTone, readings[SlotCount - 2].Energy))
        return std::nullopt;

    // How strong the tones are, in noise units, judged from the whole call.
    const double strength = std::max(score / (SlotCount - 2) - 1.0, 0.0);
    double chanceOfWrongTone = 0.0;
    for (std::size_t slot = FirstDigitSlot; slot < SlotCount - 1; ++slot)
        chanceOfWrongTone += ChanceOfWrongTone(energies.Energies(end(slot), scale), readings[slot].Tone, noise, strength);
    if (chanceOfWrongTone > MostChanceOfWrongTone)
        return std::nullopt;

    TFramedCall framed;
    framed.StartHop = startHop;
    framed.Scale = scale;
    framed.Score = score;
    framed.NoiseEnergy = noise;
    double toneEnergy = 0.0;
    for (std::size_t digit = 0; digit < 6; ++digit) {
        const std::size_t slot = FirstDigitSlot + digit;
        framed.Tones[digit] = readings[slot].Tone;
        framed.FrequencyFactors[digit] = FrequencyFactor(energies, end(slot), scale, readings[slot].Tone);
        toneEnergy += std::max(readings[slot].Energy - noise, 0.0);
    }
    framed.ToneEnergy = toneEnergy / 6;
    return framed;
}

}  // namespace tonkarel::receiver
