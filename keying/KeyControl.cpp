#include "keying/KeyControl.h"

namespace tonkarel::keying {

TKeyControl::TKeyControl(TTransmitterKey& key, TKeyTiming timing, std::uint32_t frameRate,
                         std::uint64_t idleGroupSamples)
    : key_(key), timing_(timing), frameRate_(frameRate), idleGroupSamples_(idleGroupSamples) {}

TKeyControl::~TKeyControl() {
    if (keyed_) key_.Unkey();
}

std::size_t TKeyControl::TxDelayGroups() const noexcept {
    const std::uint64_t samples = Samples(timing_.TxDelay);
    return static_cast<std::size_t>((samples + idleGroupSamples_ - 1) / idleGroupSamples_);
}

TStreamPosition TKeyControl::Samples(std::chrono::milliseconds duration) const {
    return static_cast<TStreamPosition>(duration.count()) * frameRate_ / 1000;
}

std::optional<TKeyError> TKeyControl::Set(bool keyed, TKeyClock::time_point now) {
    if (keyed == keyed_) return std::nullopt;
    if (auto error = keyed ? key_.Key() : key_.Unkey()) {
        // A key that failed to go down is treated as up; one that failed to come up is tried again
        // by UnkeyNow and the destructor.
        if (keyed) key_.Unkey();
        return error;
    }
    keyed_ = keyed;
    if (keyed) keyedSince_ = now;
    return std::nullopt;
}

std::optional<TKeyError> TKeyControl::StreamStarting(TKeyClock::time_point now) {
    if (timing_.Mode == TKeyMode::Run) return Set(true, now);
    return std::nullopt;
}

std::size_t TKeyControl::CallTaken(TStreamPosition at) {
    if (timing_.Mode == TKeyMode::Run) return 0;
    // Still keyed at that point of the stream: the call goes on in the same transmission.
    if (unkeyAt_ && at < *unkeyAt_) {
        for (auto it = planned_.begin(); it != planned_.end(); ++it)
            if (!it->Keyed && it->At == *unkeyAt_) {
                planned_.erase(it);
                break;
            }
        unkeyAt_.reset();
        return 0;
    }
    const bool keyedThen = planned_.empty() ? keyed_ : planned_.back().Keyed;
    if (keyedThen && !unkeyAt_) return 0;
    unkeyAt_.reset();
    planned_.push_back({at, true});
    return TxDelayGroups();
}

void TKeyControl::CallEnds(TStreamPosition last) {
    if (timing_.Mode == TKeyMode::Run) return;
    unkeyAt_ = last + 1 + Samples(timing_.Hold) + Samples(timing_.TxTail);
    planned_.push_back({*unkeyAt_, false});
}

std::optional<TKeyError> TKeyControl::Advance(TStreamPosition started, TStreamPosition played,
                                              TKeyClock::time_point now) {
    while (!planned_.empty()) {
        const TPlanned next = planned_.front();
        // Key as soon as the buffer holding its sample plays; unkey once its sample has been played.
        const bool due = next.Keyed ? next.At < started : next.At <= played;
        if (!due) break;
        planned_.pop_front();
        if (unkeyAt_ && !next.Keyed && next.At == *unkeyAt_) unkeyAt_.reset();
        if (auto error = Set(next.Keyed, now)) {
            planned_.clear();
            return error;
        }
    }
    return CheckTimeout(now);
}

void TKeyControl::StreamEnded(TKeyClock::time_point now) {
    ended_ = true;
    planned_.clear();
    unkeyAt_.reset();
    if (keyed_) tailEnds_ = now + timing_.TxTail;
}

std::optional<TKeyError> TKeyControl::Tick(TKeyClock::time_point now) {
    if (tailEnds_ && now >= *tailEnds_) {
        tailEnds_.reset();
        return Set(false, now);
    }
    return CheckTimeout(now);
}

// Only a key that really drives a transmitter can be stuck on the air; with vox or none the
// stream runs as long as there is something to send.
bool TKeyControl::TimeoutApplies() const { return keyed_ && key_.Keys() && timing_.Timeout.count() != 0; }

std::optional<TKeyError> TKeyControl::CheckTimeout(TKeyClock::time_point now) {
    if (!TimeoutApplies() || now - keyedSince_ < timing_.Timeout) return std::nullopt;
    planned_.clear();
    unkeyAt_.reset();
    tailEnds_.reset();
    const auto unkeyed = Set(false, now);
    return TKeyError{"transmit timeout: keyed for " + std::to_string(timing_.Timeout.count()) +
                         " s without a break; unkeyed and stopped" +
                         (unkeyed ? " (but unkeying failed: " + unkeyed->Text + ")" : ""),
                     "raise the timeout setting (0 = no limit), or use keymode calls"};
}

std::optional<TKeyError> TKeyControl::UnkeyNow() {
    planned_.clear();
    unkeyAt_.reset();
    tailEnds_.reset();
    if (!keyed_) return std::nullopt;
    if (auto error = key_.Unkey()) return error;
    keyed_ = false;
    return std::nullopt;
}

std::optional<TKeyClock::time_point> TKeyControl::NextDeadline() const {
    std::optional<TKeyClock::time_point> next = tailEnds_;
    if (TimeoutApplies()) {
        const auto timeout = keyedSince_ + timing_.Timeout;
        if (!next || timeout < *next) next = timeout;
    }
    return next;
}

}  // namespace tonkarel::keying
