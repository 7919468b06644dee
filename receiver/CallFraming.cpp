#include "receiver/CallFraming.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "signal/ToneGroups.h"

namespace tonkarel::receiver {
namespace {

// How clearly a slot's tone must stand out, as energy ratios. Noise energy in a window is
// exponentially distributed, so each step of these ratios changes the chance of noise faking a
// tone by a constant factor; together with the six-plus-two slot structure they keep noise, silence
// and sweeping tones from ever making a call. A reading whose digits stand out of the noise but not
// clear of every other tone is still a rival to its neighbours (see TClearReading).
constexpr double ToneOverNoise = 4.0;
constexpr double ToneOverRunnerUp = 2.3;
// A tone must be this much weaker in the slots beside its own, and no more than noise there (or
// weaker still, -6 dB): it started and ended on time. A sweeping tone lingers in the next slot and
// fails this. A second transmitter's tone there, 6 dB down, passes.
constexpr double ToneOverNeighbour = 2.5;
constexpr double NeighbourOverNoise = 7.0;
constexpr double ToneOverQuietNeighbour = 4.0;
// ... or no more than this many times what it holds in its background over the last second: a
// steady carrier, a second transmitter's tones or an echo of the tone itself do not make a tone
// present.
constexpr double NeighbourOverBackground = 2.0;
// Every slot's tone holds at least this share of the mean of the slots beside it (-20 dB).
constexpr double WeakestSlotShare = 1.0 / 100;
// ... and at least this share of what it holds at the hypothesis where it is strongest.
constexpr double ToneOverPeak = 0.15;
// A call is reported only when the chances that any of its slots holds the wrong tone add up to
// less than this. It is what keeps weak calls from coming out with a wrong digit: the chance is
// well calibrated, so about this fraction of the weakest calls reported would be wrong.
constexpr double MostChanceOfWrongTone = 1e-4;
// Below this energy (a sine of about -90 dBFS) nothing counts as a tone, however quiet the noise.
constexpr double QuietestNoiseEnergy = 1e-9;
// With hardly any noise, what the quiet tones hold is the tones' own leakage, which depends on where
// the windows fall more than on how well they fit the tones. Choosing between neighbouring readings,
// the tones count against no less than this fraction of the loudest, so a clean call is placed where
// its windows hold the most of its tones.
constexpr double LeastNoiseForScore = 1e-3;

// The measured frequency of a tone over the table's, from the peak of its energy across the
// neighbouring clock hypotheses.
double FrequencyFactor(const TToneEnergies& energies, std::int64_t windowEnd, std::size_t scale, std::size_t tone) {
    if (scale == 0 || scale + 1 == ScaleCount) return ScaleFactor(scale);
    const double below = std::log(energies.Energy(windowEnd, scale - 1, tone) + 1e-30);
    const double at = std::log(energies.Energy(windowEnd, scale, tone) + 1e-30);
    const double above = std::log(energies.Energy(windowEnd, scale + 1, tone) + 1e-30);
    const double curvature = below - 2 * at + above;
    if (curvature >= 0) return ScaleFactor(scale);
    const double shift = std::clamp(0.5 * (below - above) / curvature, -0.5, 0.5);
    return ScaleFactor(scale) + shift * (ScaleFactor(1) - ScaleFactor(0));
}

// Logarithm of the modified Bessel function I0, which weighs how well an energy fits a tone of a
// known strength in noise (Abramowitz and Stegun 9.8.1 below 3.75, the asymptotic series above).
double LogBesselI0(double x) {
    if (x < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return std::log(
            1 +
            t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
    }
    return x - 0.5 * std::log(2 * std::numbers::pi * x) + std::log(1 + 1 / (8 * x) + 9 / (128 * x * x));
}

// The chance that a digit slot's strongest tone is not the one sent, given the energies of all
// tones in noise units and the tone strength the whole call shows: the likelihoods of the other
// tones that would still make a well-formed call, over the sum of all of them.
double ChanceOfWrongTone(const float* energies, std::size_t winner, std::span<const std::size_t> impossible,
                         double noise, double strength) {
    const double winnerLikelihood = LogBesselI0(2 * std::sqrt(strength * energies[winner] / noise));
    double others = 0.0;
    for (std::size_t tone = 0; tone <= RepeatTone; ++tone) {
        if (tone == winner || std::find(impossible.begin(), impossible.end(), tone) != impossible.end()) continue;
        others += std::exp(LogBesselI0(2 * std::sqrt(strength * energies[tone] / noise)) - winnerLikelihood);
    }
    return others / (1 + others);
}

}  // namespace

TCallFraming::TCallFraming(double sampleRate, std::size_t hopSamples, std::size_t windowHops)
    : HopSeconds(static_cast<double>(hopSamples) / sampleRate), WindowHops(static_cast<double>(windowHops)) {
    const double digitNominal = signal::DigitToneMs / 1000.0;
    for (std::size_t tone = 0; tone < ToneCount; ++tone) ToneLength[tone] = ToneSeconds(tone, digitNominal);
    IdleLength = ToneSeconds(IdleTone, signal::CallGroupIdleMs / 1000.0);
    for (std::size_t scale = 0; scale < ScaleCount; ++scale)
        HopsPerSecond[scale] = 1.0 / (ScaleFactor(scale) * HopSeconds);
    // The last window read is the one after the idle tone, latest with the longest tones on the
    // slowest clock.
    const double longest = *std::max_element(ToneLength.begin(), ToneLength.begin() + RepeatTone + 1);
    const double lastCentre = 6 * longest + IdleLength + DigitToneSeconds() / 2;
    MaxLag = WindowEnd(0, lastCentre, 0) + 1;
    for (std::size_t scale = 0; scale < ScaleCount; ++scale)
        for (std::size_t half = 0; half < IdleSlots; ++half) {
            const double centre = 6 * DigitToneSeconds() + IdleLength * (2 * static_cast<double>(half) + 1) / 4;
            QuickIdleEnds[scale][half] = WindowEnd(0, centre, scale);
        }
}

std::int64_t TCallFraming::WindowEnd(std::int64_t startHop, double centreSeconds, std::size_t scale) const {
    // A clock running fast raises the tones and shortens them by the same factor. The window ending
    // at hop e is centred on hop e + 1 - WindowHops / 2.
    const double centre = centreSeconds * HopsPerSecond[scale];
    // Rounded to the nearest hop by the processor's own rounding; it runs several times for every
    // reading tried.
    return startHop + static_cast<std::int64_t>(std::lrint(centre + WindowHops / 2 - 1));
}

std::optional<TFramedCall> TCallFraming::Frame(const TToneEnergies& energies, std::int64_t startHop, double beat,
                                               std::vector<TClearReading>& clear) const {
    std::optional<TFramedCall> best;
    for (std::size_t scale = 0; scale < ScaleCount; ++scale) {
        // The idle tone after the digits is checked first, where typical digits would put it: it
        // rules out almost every hop at once.
        const auto& quick = QuickIdleEnds[scale];
        if (!energies.IdleStrongest(startHop + quick[0], scale) || !energies.IdleStrongest(startHop + quick[1], scale))
            continue;
        if (auto framed = FrameAtScale(energies, startHop, scale, best ? best->Score : beat, clear)) best = framed;
    }
    if (best) best->OutsideTolerance = OutsideTolerance(best->Scale);
    return best;
}

std::optional<TFramedCall> TCallFraming::FrameAtScale(const TToneEnergies& energies, std::int64_t startHop,
                                                      std::size_t scale, double beat,
                                                      std::vector<TClearReading>& clear) const {
    const double typicalDigit = DigitToneSeconds();
    std::array<std::int64_t, SlotCount> ends{};
    std::array<TStrongestTone, SlotCount> readings{};
    const std::size_t firstIdle = SlotCount - 1 - IdleSlots;

    // Each digit slot starts where the tone before it, as heard, ended.
    double slotStart = 0.0;
    for (std::size_t slot = FirstDigitSlot; slot < FirstDigitSlot + 6; ++slot) {
        ends[slot] = WindowEnd(startHop, slotStart + typicalDigit / 2, scale);
        readings[slot] = energies.Strongest(ends[slot], scale);
        const std::size_t tone = readings[slot].Tone;
        // A digit slot holds a digit or the repeat tone, never the tone sent just before it; the
        // first digit is always sent as itself.
        const bool first = slot == FirstDigitSlot;
        if (tone == IdleTone || (first && tone == RepeatTone) || (!first && tone == readings[slot - 1].Tone))
            return std::nullopt;
        slotStart += ToneLength[tone];
    }
    for (std::size_t half = 0; half < IdleSlots; ++half) {
        const std::size_t slot = firstIdle + half;
        ends[slot] = WindowEnd(startHop, slotStart + IdleLength * (2 * static_cast<double>(half) + 1) / 4, scale);
        readings[slot] = energies.Strongest(ends[slot], scale);
        if (readings[slot].Tone != IdleTone) return std::nullopt;
    }
    ends[SlotCount - 1] = WindowEnd(startHop, slotStart + IdleLength + typicalDigit / 2, scale);
    // The idle tone before the call, both halves of its 200 ms; a window reaching back before the
    // stream's start is not judged, so a recording may begin with a call.
    std::array<bool, IdleSlots> heardBefore{};
    for (std::size_t half = 0; half < IdleSlots; ++half) {
        ends[half] = WindowEnd(startHop, -IdleLength * (2 * static_cast<double>(IdleSlots - half) - 1) / 4, scale);
        readings[half] = energies.Strongest(ends[half], scale);
        heardBefore[half] = ends[half] + 1 >= static_cast<std::int64_t>(WindowHops);
    }

    double noise = 0.0;
    std::size_t windows = 0;
    for (std::size_t slot = 0; slot < SlotCount; ++slot)
        if (ends[slot] >= 0) {
            noise += energies.NoiseEnergy(ends[slot]);
            ++windows;
        }
    noise = std::max(noise / static_cast<double>(windows), QuietestNoiseEnergy);

    double slotEnergy = 0.0;
    double loudest = 0.0;
    bool digitsStandClear = true;
    for (std::size_t slot = FirstDigitSlot; slot < SlotCount - 1; ++slot) {
        const TStrongestTone& reading = readings[slot];
        if (reading.Energy < ToneOverNoise * noise ||
            (slot >= firstIdle && reading.Energy < ToneOverRunnerUp * reading.RunnerUp))
            return std::nullopt;
        digitsStandClear =
            digitsStandClear && (slot >= firstIdle || reading.Energy >= ToneOverRunnerUp * reading.RunnerUp);
        slotEnergy += reading.Energy;
        loudest = std::max<double>(loudest, reading.Energy);
    }
    // Whether a slot is far weaker than the slots beside it within the call (fading changes the
    // level only a few decibels from one slot to the next).
    auto weak = [&](std::size_t slot) {
        const std::size_t first = heardBefore[0] ? 0 : heardBefore[1] ? 1 : FirstDigitSlot;
        double beside = 0.0;
        int count = 0;
        if (slot > first) {
            beside += readings[slot - 1].Energy;
            ++count;
        }
        if (slot + 2 < SlotCount) {
            beside += readings[slot + 1].Energy;
            ++count;
        }
        return count > 0 && readings[slot].Energy < WeakestSlotShare * beside / count;
    };
    // Not a call, though its digits are: the idle tone before it is missing, cut short or far
    // weaker than the tones beside it (silence or a foreign tone in its place, and the idle tone's
    // leakage). A reading shifted from it holds less of every tone but may pass; it is not to be
    // taken instead (see TClearReading).
    bool notACall = false;
    for (std::size_t half = 0; half < IdleSlots; ++half)
        notACall = notACall || (heardBefore[half] && (readings[half].Tone != IdleTone ||
                                                      readings[half].Energy < ToneOverNoise * noise || weak(half)));
    const double score = slotEnergy / std::max(noise, loudest * LeastNoiseForScore);
    TClearReading& heard = clear.emplace_back();
    heard.StartHop = startHop;
    heard.SlotEnergy = slotEnergy;
    heard.NotACall = notACall;
    heard.OutsideTolerance = OutsideTolerance(scale);
    if (notACall) return std::nullopt;
    // A slot far weaker than its neighbours holds a tone off the frequencies heard (a clock
    // further off than the hypotheses reach), whatever tone of the table leaks the most there.
    for (std::size_t slot = FirstDigitSlot; slot < SlotCount - 1; ++slot)
        if (weak(slot)) return std::nullopt;
    // Each digit's tone must peak near the call's hypothesis: a tone that grows away from it is a
    // neighbour's leakage, the tone really sent lying between the two.
    for (std::size_t slot = FirstDigitSlot; slot < FirstDigitSlot + 6; ++slot) {
        float peak = 0.0F;
        for (std::size_t other = 0; other < ScaleCount; ++other)
            peak = std::max(peak, energies.Energy(ends[slot], other, readings[slot].Tone));
        if (readings[slot].Energy < ToneOverPeak * peak) return std::nullopt;
    }
    for (std::size_t digit = 0; digit < 6; ++digit) heard.Tones[digit] = readings[FirstDigitSlot + digit].Tone;
    if (!digitsStandClear) return std::nullopt;
    // A reading that cannot beat the best one so far need not be looked at more closely.
    if (score <= beat) return std::nullopt;

    // Each digit tone, and the idle tone as a whole, must be absent from the slots on either side.
    auto absent = [&](std::size_t slot, std::size_t tone, float energy) {
        const double there = energies.Energy(ends[slot], scale, tone);
        return there * ToneOverNeighbour <= energy &&
               (there <= NeighbourOverNoise * noise || there * ToneOverQuietNeighbour <= energy ||
                there <= NeighbourOverBackground * energies.Background(ends[slot], scale, tone));
    };
    for (std::size_t slot = FirstDigitSlot; slot < FirstDigitSlot + 6; ++slot) {
        const TStrongestTone& reading = readings[slot];
        if (!absent(slot - 1, reading.Tone, reading.Energy) || !absent(slot + 1, reading.Tone, reading.Energy))
            return std::nullopt;
    }
    // The idle tone is judged against the strongest of its four halves before and after the digits:
    // a second transmitter's idle tone may cancel part of one of them, never of all (each is a
    // tone of its own, at its own phase). The same transmitter's idle tone going on past 200 ms is
    // as strong as the call's and fails.
    float idleEnergy = 0.0F;
    for (std::size_t half = 0; half < IdleSlots; ++half) {
        if (heardBefore[half]) idleEnergy = std::max(idleEnergy, readings[half].Energy);
        idleEnergy = std::max(idleEnergy, readings[firstIdle + half].Energy);
    }
    if (!absent(firstIdle - 1, IdleTone, idleEnergy) || !absent(SlotCount - 1, IdleTone, idleEnergy))
        return std::nullopt;

    // How strong the tones are, in noise units, judged from the whole call.
    const double strength = std::max(score / static_cast<double>(SlotCount - 1 - FirstDigitSlot) - 1.0, 0.0);
    // Only the digits make the number: a digit slot could hold any digit or the repeat tone but the
    // tones beside it (the repeat rule) and, first, the repeat tone.
    double chanceOfWrongTone = 0.0;
    for (std::size_t slot = FirstDigitSlot; slot < FirstDigitSlot + 6; ++slot) {
        const bool first = slot == FirstDigitSlot;
        const bool last = slot == FirstDigitSlot + 5;
        const std::array<std::size_t, 2> impossible{first ? RepeatTone : readings[slot - 1].Tone,
                                                    last ? IdleTone : readings[slot + 1].Tone};
        chanceOfWrongTone +=
            ChanceOfWrongTone(energies.Energies(ends[slot], scale), readings[slot].Tone, impossible, noise, strength);
    }
    if (chanceOfWrongTone > MostChanceOfWrongTone) return std::nullopt;

    TFramedCall framed;
    framed.StartHop = startHop;
    framed.Scale = scale;
    framed.Score = score;
    framed.NoiseEnergy = noise;
    framed.SlotEnergy = slotEnergy;
    double toneEnergy = 0.0;
    for (std::size_t digit = 0; digit < 6; ++digit) {
        const std::size_t slot = FirstDigitSlot + digit;
        framed.Tones[digit] = readings[slot].Tone;
        framed.WindowEnds[digit] = ends[slot];
        toneEnergy += std::max(readings[slot].Energy - noise, 0.0);
    }
    framed.ToneEnergy = toneEnergy / 6;
    return framed;
}

std::array<double, 6> TCallFraming::FrequencyFactors(const TToneEnergies& energies, const TFramedCall& framed) {
    std::array<double, 6> factors{};
    for (std::size_t digit = 0; digit < 6; ++digit)
        factors[digit] = FrequencyFactor(energies, framed.WindowEnds[digit], framed.Scale, framed.Tones[digit]);
    return factors;
}

}  // namespace tonkarel::receiver
