/*
 * Turns a plan of calls into encoded IQ bytes through a small pipeline: the tone source appends
 * floats to a pending buffer, the modulator makes IQ samples of them, EncodeIq makes bytes and the
 * sink receives those. One tone source and one modulator serve the whole render, so the carrier's
 * phase runs on across pieces. Calls and settings are checked before the pipeline is built. The
 * length is summed from the same tone source, without modulating.
 */
#include "iq/IqRender.h"

#include <stdexcept>
#include <vector>

#include "iq/IqRate.h"
#include "iq/ToneSignal.h"
#include "signal/CallNumber.h"
#include "signal/ToneSynth.h"

namespace tonkarel::iq {
namespace {

// Tone samples are collected up to about this many before they are modulated and handed on.
constexpr std::size_t RenderChunk = std::size_t{1} << 18;

class TIqRenderer {
public:
    TIqRenderer(const TIqRenderSettings& settings, TIqByteSink& sink)
        : tones_(settings.Rate, settings.Amplitude),
          modulator_(settings.Modulation, settings.Rate),
          format_(settings.Format),
          sink_(sink) {}

    TIqToneSignal& Tones() { return tones_; }
    std::vector<float>& Pending() { return pending_; }

    // Called after a whole group, so a piece may run past RenderChunk by up to one group, and a
    // group is not split between two writes.
    void HandOnWhenFull() {
        if (pending_.size() >= RenderChunk) HandOn();
    }

    // Clearing keeps the buffers' capacity, so later pieces reuse the memory. Pieces must pass
    // through here in stream order, since the modulator carries its phase from one to the next.
    void HandOn() {
        if (pending_.empty()) return;
        iq_.clear();
        modulator_.Modulate(pending_, iq_);
        bytes_.clear();
        EncodeIq(format_, iq_, bytes_);
        sink_.Write(bytes_);
        pending_.clear();
    }

private:
    TIqToneSignal tones_;
    TIqModulator modulator_;
    TIqFormat format_;
    TIqByteSink& sink_;
    std::vector<float> pending_;
    std::vector<TIqSample> iq_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace

std::optional<std::string> IqRenderProblem(const TIqRenderSettings& settings) {
    if (auto problem = IqRateProblem(settings.Rate)) return problem;
    // The level is tested at ToneBaseRate rather than at the IQ rate, because the tones' lengths
    // are taken from the 8-bit stream and then multiplied.
    if (auto problem =
            signal::TonePreconditionProblem(signal::EurosignalToneTable[signal::IdleToneIndex], signal::DigitToneMs,
                                            settings.Amplitude, static_cast<std::uint16_t>(ToneBaseRate)))
        return problem;
    return ModulationProblem(settings.Modulation, settings.Rate);
}

std::uint64_t RenderedIqLength(const signal::TRenderPlan& plan, const TIqRenderSettings& settings) {
    for (const std::string& call : plan.Calls) signal::RequireCallNumber(call);
    if (auto problem = IqRenderProblem(settings)) throw std::invalid_argument(*problem);
    TIqToneSignal tones(settings.Rate, settings.Amplitude);
    // Idle groups are alike, so one length is multiplied; call groups are measured one by one.
    std::uint64_t length = (plan.LeadInGroups + plan.TailGroups) * tones.IdleGroupLength();
    for (const std::string& call : plan.Calls) length += tones.CallGroupLength(call);
    return length;
}

void RenderIq(const signal::TRenderPlan& plan, const TIqRenderSettings& settings, TIqByteSink& sink) {
    for (const std::string& call : plan.Calls) signal::RequireCallNumber(call);
    if (auto problem = IqRenderProblem(settings)) throw std::invalid_argument(*problem);

    TIqRenderer renderer(settings, sink);
    for (std::uint64_t group = 0; group < plan.LeadInGroups; ++group) {
        renderer.Tones().AppendIdleGroup(renderer.Pending());
        renderer.HandOnWhenFull();
    }
    for (const std::string& call : plan.Calls) {
        renderer.Tones().AppendCallGroup(call, renderer.Pending());
        renderer.HandOnWhenFull();
    }
    for (std::uint64_t group = 0; group < plan.TailGroups; ++group) {
        renderer.Tones().AppendIdleGroup(renderer.Pending());
        renderer.HandOnWhenFull();
    }
    // Sends the remainder below RenderChunk; without it a short plan would write nothing at all.
    renderer.HandOn();
}

}  // namespace tonkarel::iq
