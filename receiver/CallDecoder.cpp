#include "receiver/CallDecoder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tonkarel::receiver {
namespace {

// Short hops let the framing place each window within 1.25 ms of its tone, so the matched filter
// can span the whole 100 ms tone and take in all of its energy.
constexpr double HopSeconds = 0.0025;
constexpr std::size_t WindowHops = 40;
// Start hops this close (100 ms) read the same call, since calls are 0.8 s or more apart; the best
// reading among them is taken. A reading far off in time or clock still makes a weak but well-formed
// call in a clean signal; the one that fits is much stronger.
constexpr std::int64_t SameCallHops = 40;
// A neighbouring reading of another number with at least this share of the best one's energy makes
// a call doubtful. Readings at a far clock hypothesis, or whose windows straddle two tones, hold much
// less when the call is clear.
constexpr double RivalEnergyShare = 0.9;
// A reading that was no call, near a call and holding this much more of the tones, is where the
// tones really lie: the call is a shifted reading of them. Readings a few hops apart hold about the
// same; noise decides which holds more.
constexpr double NotACallEnergyShare = 1.5;
// After a call, the next one cannot start before most of its six digits have passed.
constexpr double NextCallAfterDigits = 5.0;
constexpr double QuietestLevelDbfs = -120.0;

std::size_t HopSamplesAt(double sampleRate) {
    return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(sampleRate * HopSeconds)));
}

std::size_t ValidatedHopSamples(double sampleRate) {
    if (auto problem = TCallDecoder::RateProblem(sampleRate)) throw std::invalid_argument(*problem);
    return HopSamplesAt(sampleRate);
}

}  // namespace

std::optional<std::string> TCallDecoder::RateProblem(double sampleRate) {
    if (!(sampleRate >= LowestDecoderRate && sampleRate <= HighestDecoderRate))
        return "the receiver needs " + std::to_string(static_cast<int>(LowestDecoderRate)) + " to " +
               std::to_string(static_cast<int>(HighestDecoderRate)) + " frames per second";
    return std::nullopt;
}

TCallDecoder::TCallDecoder(double sampleRate)
    : Rate(sampleRate),
      HopSamples(ValidatedHopSamples(sampleRate)),
      Front(sampleRate, HopSamples),
      Framing(sampleRate, HopSamples, WindowHops),
      Energies(sampleRate, HopSamples, WindowHops,
               static_cast<std::size_t>(Framing.LagHops()) + 2 * WindowHops + 2 * SameCallHops) {}

std::vector<TDecodedCall> TCallDecoder::Feed(std::span<const float> samples) {
    std::vector<TDecodedCall> found;
    while (!samples.empty()) {
        samples = samples.subspan(Front.Take(samples));
        if (Front.Ready()) {
            Energies.Add(Front.Sums());
            HopCompleted(found);
        }
    }
    return found;
}

std::vector<TDecodedCall> TCallDecoder::Finish() {
    // Silence long enough for the last call's windows to fill and its neighbours to be compared.
    const std::vector<float> silence((static_cast<std::size_t>(Framing.LagHops() + SameCallHops) + 2) * HopSamples,
                                     0.0F);
    std::vector<TDecodedCall> found = Feed(silence);
    Emit(found);
    return found;
}

void TCallDecoder::HopCompleted(std::vector<TDecodedCall>& found) {
    const std::int64_t start = Energies.NewestHop() - Framing.LagHops();
    if (Pending && start - Pending->StartHop > SameCallHops) Emit(found);
    // Readings too old to neighbour any call still to be reported are forgotten.
    const auto forgotten = std::find_if(Clear.begin(), Clear.end(), [&](const TClearReading& reading) {
        return reading.StartHop >= start - 2 * SameCallHops;
    });
    Clear.erase(Clear.begin(), forgotten);
    if (start < EarliestNextStart) return;
    if (auto framed = Framing.Frame(Energies, start, Pending ? Pending->Score : 0.0, Clear)) Pending = framed;
}

void TCallDecoder::Emit(std::vector<TDecodedCall>& found) {
    if (!Pending) return;
    // The best reading's own chance of a wrong digit is judged on one framing; where a neighbouring
    // framing that stands as clear of the noise and holds about as much energy gives another number,
    // noise decided between them, and the call is not reported. Its tail still may not start another
    // call.
    const bool doubtful = std::any_of(Clear.begin(), Clear.end(), [&](const TClearReading& reading) {
        if (std::abs(reading.StartHop - Pending->StartHop) > SameCallHops) return false;
        if (reading.NotACall) return reading.SlotEnergy > NotACallEnergyShare * Pending->SlotEnergy;
        if (reading.OutsideTolerance && reading.SlotEnergy >= RivalEnergyShare * Pending->SlotEnergy) return true;
        return reading.Tones != Pending->Tones && reading.SlotEnergy >= RivalEnergyShare * Pending->SlotEnergy;
    });
    if (!doubtful && !Pending->OutsideTolerance) found.push_back(Describe(*Pending));
    const double digitHops = DigitToneSeconds() * Rate / static_cast<double>(HopSamples);
    EarliestNextStart = Pending->StartHop + static_cast<std::int64_t>(NextCallAfterDigits * digitHops);
    Pending.reset();
}

TDecodedCall TCallDecoder::Describe(const TFramedCall& framed) const {
    TDecodedCall call;
    call.StartSeconds = static_cast<double>(framed.StartHop) * static_cast<double>(HopSamples) / Rate;
    const auto frequencies = ToneFrequencies();
    const auto factors = TCallFraming::FrequencyFactors(Energies, framed);
    char previous = '0';
    for (std::size_t digit = 0; digit < framed.Tones.size(); ++digit) {
        const std::size_t tone = framed.Tones[digit];
        const char shown = tone < DigitToneCount ? ToneName(tone) : previous;
        call.Number += shown;
        previous = shown;
        call.Tones[digit] = {ToneName(tone), frequencies[tone] * factors[digit]};
    }
    call.LevelDbfs =
        framed.ToneEnergy > 0 ? std::max(10 * std::log10(framed.ToneEnergy), QuietestLevelDbfs) : QuietestLevelDbfs;
    // A sine of amplitude A has power A^2 / 2; white noise of power P leaves P times 4 / window length
    // in a tone's window.
    const double noisePower = framed.NoiseEnergy * static_cast<double>(Energies.WindowSamples()) / 4;
    call.SnrDb = 10 * std::log10(std::max(framed.ToneEnergy / 2, 1e-30) / noisePower);
    return call;
}

}  // namespace tonkarel::receiver
