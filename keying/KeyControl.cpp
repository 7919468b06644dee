#include "keying/KeyControl.h"

namespace tonkarel::keying {

TKeyControl::TKeyControl(TTransmitterKey& key, TKeyTiming timing, std::uint32_t frameRate,
                         std::uint64_t idleGroupSamples, TRetryClock& retryClock)
    : key_(key), timing_(timing), frameRate_(frameRate), idleGroupSamples_(idleGroupSamples), retryClock_(retryClock) {}

TKeyControl::~TKeyControl() {
    if (keyed_ && !gaveUp_) key_.Unkey();
}

std::size_t TKeyControl::TxDelayGroups() const noexcept {
    const std::uint64_t samples = Samples(timing_.TxDelay);
    return static_cast<std::size_t>((samples + idleGroupSamples_ - 1) / idleGroupSamples_);
}

TStreamPosition TKeyControl::Samples(std::chrono::milliseconds duration) const {
    return static_cast<TStreamPosition>(duration.count()) * frameRate_ / 1000;
}

std::optional<TKeyError> TKeyControl::Set(bool keyed, TKeyClock::time_point now) {
    if (gaveUp_ || keyed == keyed_) return std::nullopt;
    if (!keyed) return Release();
    if (auto error = key_.Key()) {
        // A key that failed to go down may have gone down all the same: it is driven up.
        keyed_ = true;
        if (auto stuck = Release()) return stuck;
        return error;
    }
    keyed_ = true;
    keyedSince_ = now;
    nextCheck_ = now + KeyCheckInterval;
    return std::nullopt;
}

std::optional<TKeyError> TKeyControl::Release() {
    if (auto stuck = UnkeyOrGiveUp(key_, retryClock_)) {
        gaveUp_ = true;
        DropPlans();
        return stuck;
    }
    keyed_ = false;
    return std::nullopt;
}

void TKeyControl::DropPlans() {
    planned_.clear();
    unkeyAt_.reset();
    tailEnds_.reset();
}

std::optional<TKeyError> TKeyControl::StreamStarting(TKeyClock::time_point now) {
    if (timing_.Mode == TKeyMode::Run) return Set(true, now);
    return std::nullopt;
}

std::size_t TKeyControl::CallTaken(TStreamPosition at) {
    if (leadInUntil_) {
        const bool owed = at < *leadInUntil_;
        leadInUntil_.reset();
        if (owed) return TxDelayGroups();
    }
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
    if (gaveUp_) return std::nullopt;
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
    if (auto error = CheckTimeout(now)) return error;
    return CheckDevice(now);
}

void TKeyControl::StreamEnded(TKeyClock::time_point now) {
    ended_ = true;
    planned_.clear();
    unkeyAt_.reset();
    if (keyed_) tailEnds_ = now + timing_.TxTail;
}

std::optional<TKeyError> TKeyControl::Tick(TKeyClock::time_point now) {
    if (gaveUp_) return std::nullopt;
    if (tailEnds_ && now >= *tailEnds_) {
        tailEnds_.reset();
        return Set(false, now);
    }
    if (auto error = CheckTimeout(now)) return error;
    return CheckDevice(now);
}

// Only a key that really drives a transmitter can be stuck on the air; with vox or none the
// stream runs as long as there is something to send.
bool TKeyControl::TimeoutApplies() const { return Keyed() && key_.Keys() && timing_.Timeout.count() != 0; }

std::optional<TKeyError> TKeyControl::CheckTimeout(TKeyClock::time_point now) {
    if (!TimeoutApplies() || now - keyedSince_ < timing_.Timeout) return std::nullopt;
    DropPlans();
    if (auto stuck = Release()) return stuck;
    return TKeyError{"transmit timeout: keyed for " + std::to_string(timing_.Timeout.count()) +
                         " s without a break; unkeyed and stopped",
                     "raise the timeout setting (0 = no limit), or use keymode calls"};
}

// A device that no longer answers (a rig whose rigctld went away) cannot be trusted to follow
// the stream: the sending stops, and the key is let up as far as it still can be.
std::optional<TKeyError> TKeyControl::CheckDevice(TKeyClock::time_point now) {
    if (!Keyed() || !key_.NeedsChecking() || now < nextCheck_) return std::nullopt;
    nextCheck_ = now + KeyCheckInterval;
    const auto lost = key_.Check();
    if (!lost) return std::nullopt;
    DropPlans();
    if (auto stuck = Release()) return stuck;
    return TKeyError{lost->Text + "; unkeyed and stopped", lost->Fix};
}

std::optional<TKeyError> TKeyControl::Suspend() {
    suspendedKeyed_ = Keyed() && timing_.Mode == TKeyMode::Run && !ended_;
    return UnkeyNow();
}

void TKeyControl::Resumed(TStreamPosition at) {
    if (!suspendedKeyed_ || gaveUp_ || ended_) return;
    suspendedKeyed_ = false;
    planned_.push_back({at, true});
    leadInUntil_ = at + Samples(timing_.TxDelay);
}

std::optional<TKeyError> TKeyControl::UnkeyNow() {
    DropPlans();
    if (!Keyed()) return std::nullopt;
    return Release();
}

std::optional<TKeyClock::time_point> TKeyControl::NextDeadline() const {
    std::optional<TKeyClock::time_point> next = tailEnds_;
    const auto earliest = [&next](TKeyClock::time_point when) {
        if (!next || when < *next) next = when;
    };
    if (TimeoutApplies()) earliest(keyedSince_ + timing_.Timeout);
    if (Keyed() && key_.NeedsChecking()) earliest(nextCheck_);
    return next;
}

}  // namespace tonkarel::keying
