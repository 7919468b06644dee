/*
 * Ties a transmitter key to one sample stream. Open builds a chain in which the keyed source wraps
 * the caller's calls and works through the control, which drives the key. In run mode LeadInGroups
 * reads that control, so it needs a successful Open first.
 */
#include "onair/StreamKeying.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <variant>

#include "signal/ToneGroups.h"

namespace tonkarel::onair {

keying::TKeyTiming TimingForLine(const keying::TKeyLine& line, keying::TKeyTiming timing) {
    const auto* none = std::get_if<keying::TNoKeyLine>(&line);
    // Vox also arrives as a TNoKeyLine but keeps its delay; only a line without vox has it set to
    // 0.
    if (none != nullptr && !none->Vox) timing.TxDelay = std::chrono::milliseconds(0);
    return timing;
}

std::uint64_t IdleGroupSamples(const signal::TSignalState& signal) {
    // Measured on a copy, so the live stream's state does not move; clearing the pending samples
    // makes the final size that of the new group alone.
    signal::TSignalState scratch = signal;
    scratch.PendingSamples.clear();
    signal::AppendIdleGroup(scratch);
    return scratch.PendingSamples.size();
}

std::optional<std::string> TStreamKeying::Open(const TKeyOpener& open, const keying::TKeyLine& line,
                                               keying::TKeyTiming timing, signal::TSignalState& signal,
                                               signal::TCallSource& calls, const signal::TPlayedTimeline& timeline) {
    Release();
    keying::TOpenedKey opened = open ? open(line) : keying::OpenTransmitterKey(line);
    if (opened.Error) return opened.Error->Line();
    timing_ = TimingForLine(line, timing);
    key_ = std::move(opened.Key);
    control_ = std::make_unique<keying::TKeyControl>(*key_, timing_, signal.SampleRate, IdleGroupSamples(signal));
    keyed_ =
        std::make_unique<keying::TKeyedCallSource>(calls, *control_, signal, [&timeline] { return timeline.Handed(); });
    return std::nullopt;
}

std::size_t TStreamKeying::LeadInGroups(std::size_t asked) const {
    if (timing_.Mode != keying::TKeyMode::Run) return asked;
    // Asked for 1 group with a delay worth 4, this gives 4.
    return std::max(asked, control_->TxDelayGroups());
}

std::optional<std::string> TStreamKeying::Release() {
    std::optional<std::string> failure;
    if (control_)
        if (auto error = control_->UnkeyNow()) failure = error->Line();
    // Taken down in reverse of Open, since the keyed source refers to the control and the control
    // to the key.
    keyed_.reset();
    control_.reset();
    key_.reset();
    return failure;
}

}  // namespace tonkarel::onair
