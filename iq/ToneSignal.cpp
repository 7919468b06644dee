/*
 * Makes sine tones at the IQ rate and strings them together into idle and call groups. The tones
 * are built in the constructor and kept in a table; groups are then copied from it or measured by
 * it. Both paths go through Tone, so a group's reported length equals what appending it adds. The
 * 8-bit state serves to find how long a tone lasts at the base rate.
 */
#include "iq/ToneSignal.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "iq/IqRate.h"
#include "signal/ToneSynth.h"

namespace tonkarel::iq {

// multiple_ is formed before the rate is checked, which does no harm: a rate that does not divide
// evenly throws in the body. For 220250 it is 10.
TIqToneSignal::TIqToneSignal(std::uint32_t iqRate, std::uint8_t amplitude)
    : rate_(iqRate), multiple_(iqRate / ToneBaseRate) {
    if (auto problem = IqRateProblem(iqRate)) throw std::invalid_argument(*problem);
    base_.ToneTable = signal::EurosignalToneTable;
    base_.SampleRate = static_cast<std::uint16_t>(ToneBaseRate);
    base_.Amplitude = amplitude;
    // Every tone any group asks for is made here, once, so no group can fail half-way later.
    for (std::size_t index = 0; index < base_.ToneTable.size(); ++index) Tone({index, signal::DigitToneMs});
    // The idle tone also sounds for the longer or shorter times these two group kinds ask for,
    // besides the digit length made above.
    for (const std::uint16_t idleMs : {signal::IdleGroupIdleMs, signal::CallGroupIdleMs})
        Tone({signal::IdleToneIndex, idleMs});
}

// Looks a tone up by frequency and duration, making it if absent. The reference points into
// tones_, so a later call that adds a tone may invalidate it; use it before asking for the next.
const std::vector<float>& TIqToneSignal::Tone(const signal::TToneRequest& request) {
    const std::uint16_t frequency = base_.ToneTable[request.ToneIndex];
    const auto found = std::ranges::find_if(tones_, [&](const TTone& tone) {
        return tone.Frequency == frequency && tone.DurationMs == request.DurationMs;
    });
    if (found != tones_.end()) return found->Samples;

    // Multiplying the 8-bit sample count keeps the duration exact: 2000 samples at 22025 become
    // 20000 at 220250, both lasting the same time. Rounding from milliseconds here could differ.
    const std::size_t length = signal::CachedTone(base_, frequency, request.DurationMs).size() * multiple_;
    // The phase is formed from the sample's index each time, so it has no error that grows.
    const double omega = 2.0 * std::numbers::pi * frequency / rate_;
    std::vector<float> samples(length);
    for (std::size_t i = 0; i < length; ++i) samples[i] = static_cast<float>(std::sin(static_cast<double>(i) * omega));
    tones_.push_back({frequency, request.DurationMs, std::move(samples)});
    return tones_.back().Samples;
}

void TIqToneSignal::AppendGroup(std::span<const signal::TToneRequest> tones, std::vector<float>& out) {
    for (const signal::TToneRequest& tone : tones) {
        const std::vector<float>& samples = Tone(tone);
        out.insert(out.end(), samples.begin(), samples.end());
    }
}

std::uint64_t TIqToneSignal::GroupLength(std::span<const signal::TToneRequest> tones) {
    std::uint64_t length = 0;
    for (const signal::TToneRequest& tone : tones) length += Tone(tone).size();
    return length;
}

void TIqToneSignal::AppendIdleGroup(std::vector<float>& out) { AppendGroup(signal::IdleGroupTones(), out); }

void TIqToneSignal::AppendCallGroup(std::string_view callNumber, std::vector<float>& out) {
    // The group's tones are worked out before AppendGroup starts, so a refused call number leaves
    // out untouched.
    AppendGroup(signal::CallGroupTones(callNumber), out);
}

std::uint64_t TIqToneSignal::IdleGroupLength() { return GroupLength(signal::IdleGroupTones()); }

std::uint64_t TIqToneSignal::CallGroupLength(std::string_view callNumber) {
    return GroupLength(signal::CallGroupTones(callNumber));
}

}  // namespace tonkarel::iq
