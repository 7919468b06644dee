/*
 * Gives the signal tests ready tone states, single groups and a call queue they control. MakeState
 * supplies table, rate and level; IdleGroup and CallGroup each generate on a new state and return
 * a copy of its pending samples, which Concat, Repeated and Prefix turn into expected streams.
 * TScriptedCalls acts as the call source and records what was refused.
 */
#pragma once
// Shared by the signal tests: a ready state, whole groups computed on their own, a scripted call queue.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "signal/CallSource.h"
#include "signal/SignalState.h"
#include "signal/ToneGroups.h"

namespace tonkarel::signal::test {

using TSamples = std::vector<Sample>;

inline TSignalState MakeState(std::uint8_t amplitude = DefaultAmplitude, std::uint16_t rate = DefaultSampleRate) {
    TSignalState state;
    state.ToneTable = EurosignalToneTable;
    state.SampleRate = rate;
    state.Amplitude = amplitude;
    return state;
}

inline TSamples Held(const TSignalState& state) {
    // Copied because the view refers to samples held by the state, which in the group helpers is a
    // local about to be destroyed.
    const auto view = state.PendingSamples.view();
    return TSamples(view.begin(), view.end());
}

// One group on a state of its own, so nothing else shares its cache.
inline TSamples IdleGroup(std::uint8_t amplitude = DefaultAmplitude) {
    auto state = MakeState(amplitude);
    AppendIdleGroup(state);
    return Held(state);
}

inline TSamples CallGroup(std::string_view call, std::uint8_t amplitude = DefaultAmplitude) {
    auto state = MakeState(amplitude);
    AppendCallGroup(state, call);
    return Held(state);
}

inline TSamples Concat(std::initializer_list<TSamples> parts) {
    TSamples all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline TSamples Repeated(const TSamples& part, std::size_t times) {
    TSamples all;
    for (std::size_t i = 0; i < times; ++i) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline TSamples Prefix(const TSamples& samples, std::size_t length) {
    // Clamped to what there is: a request beyond the end returns all samples, so a comparison
    // fails on length instead of reading past the vector.
    return TSamples(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(std::min(length, samples.size())));
}

class TScriptedCalls final : public TCallSource {
public:
    explicit TScriptedCalls(std::vector<std::string> calls = {}) : Queue(calls.begin(), calls.end()) {}

    bool QueueHeld() const override { return Paused; }
    std::optional<std::string> TakeFirstCall() override {
        // Paused is not looked at here, so the fill has to ask QueueHeld before it takes a call.
        if (Queue.empty()) return std::nullopt;
        std::string first = std::move(Queue.front());
        Queue.pop_front();
        return first;
    }
    void CallRejected(std::string_view entry, std::string_view reason) override {
        // Stored as strings of their own, so tests can read them after the views have ended.
        Rejected.emplace_back(entry, reason);
    }

    std::deque<std::string> Queue;
    bool Paused = false;
    std::vector<std::pair<std::string, std::string>> Rejected;
};

}  // namespace tonkarel::signal::test
