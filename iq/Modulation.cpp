/*
 * Puts a tone signal onto a carrier in the IQ band. A modulation is first checked for range and
 * for fitting within half the IQ rate, and the modulator's constructor refuses one that fails.
 * Modulate then builds each sample from an envelope and a carrier angle: AM varies the envelope,
 * FM varies how fast the angle advances. The angle is kept between calls, so blocks must be given
 * in stream order, one modulator to a stream.
 */
#include "iq/Modulation.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace tonkarel::iq {
namespace {

// The highest tone of the table, with room for an FM signal's strongest sidebands beside it.
constexpr double HighestToneHz = 1153.0;

std::string Hz(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text + " Hz";
}

}  // namespace

std::optional<TModulationKind> ModulationKindForName(std::string_view name) {
    if (name == "am") return TModulationKind::Am;
    if (name == "fm") return TModulationKind::Fm;
    return std::nullopt;
}

double CarrierOffsetHz(const TModulation& modulation) noexcept {
    return modulation.IfHz + (modulation.Kind == TModulationKind::Fm ? modulation.OffsetHz : 0.0);
}

std::optional<std::string> ModulationProblem(const TModulation& modulation, double iqRate) {
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (modulation.Kind == TModulationKind::Am && !(modulation.Depth > 0.0 && modulation.Depth <= 1.0))
        return "modulation depth " + std::to_string(modulation.Depth) + ": must lie above 0 and at most 1";
    if (modulation.Kind == TModulationKind::Fm && !(modulation.DeviationHz > 0.0))
        return "deviation " + Hz(modulation.DeviationHz) + ": must lie above 0 Hz";
    // Carson's rule for FM: the deviation plus the highest tone on either side of the carrier.
    const double halfWidth =
        modulation.Kind == TModulationKind::Fm ? modulation.DeviationHz + HighestToneHz : HighestToneHz;
    // With the FM defaults this is 7500 + 5000 + 1153 = 13653 Hz, too wide for a rate of 22025
    // (half is 11012.5) but within 44050 (half is 22025).
    const double edge = std::abs(CarrierOffsetHz(modulation)) + halfWidth;
    // An infinite or NaN offset or deviation ends up here; NaN would slip past the comparison
    // alone.
    if (!std::isfinite(edge) || edge >= iqRate / 2.0)
        return "the signal reaches " + Hz(edge) + " from the centre, beyond half the IQ rate (" + Hz(iqRate / 2.0) +
               "): raise the IQ rate or bring the carrier nearer the centre";
    return std::nullopt;
}

TIqModulator::TIqModulator(const TModulation& modulation, double iqRate) : modulation_(modulation), rate_(iqRate) {
    if (auto problem = ModulationProblem(modulation, iqRate)) throw std::invalid_argument(*problem);
}

void TIqModulator::Modulate(std::span<const float> tone, std::vector<TIqSample>& out) {
    // New samples go after what the caller already has in out.
    const std::size_t start = out.size();
    out.resize(start + tone.size());
    TIqSample* samples = out.data() + start;
    const double offsetCycles = CarrierOffsetHz(modulation_) / rate_;
    const bool am = modulation_.Kind == TModulationKind::Am;
    const double deviationCycles = modulation_.DeviationHz / rate_;
    // At depth 0.92 a tone of 1 gives 1.92 / 1.92 = 1 and a tone of -1 gives 0.08 / 1.92, about
    // 0.04, so a tone within +-1 never exceeds full scale.
    const double envelopeScale = 1.0 / (1.0 + modulation_.Depth);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        const double angle = 2.0 * std::numbers::pi * carrierCycles_;
        const double envelope = am ? (1.0 + modulation_.Depth * tone[i]) * envelopeScale : 1.0;
        samples[i] = {static_cast<float>(envelope * std::cos(angle)), static_cast<float>(envelope * std::sin(angle))};
        // FM's frequency follows the tone; AM's carrier stays where it is.
        carrierCycles_ += offsetCycles + (am ? 0.0 : deviationCycles * tone[i]);
        // Dropping whole cycles leaves the angle's meaning unchanged and keeps precision over long
        // streams. floor also lifts negative phases: -0.034 becomes 0.966.
        carrierCycles_ -= std::floor(carrierCycles_);
    }
}

}  // namespace tonkarel::iq
