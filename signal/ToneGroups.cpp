#include "signal/ToneGroups.h"

#include <algorithm>
#include <array>
#include <span>
#include <stdexcept>

#include "signal/CallNumber.h"
#include "signal/ToneSynth.h"

namespace tonkarel::signal {
namespace {

// No tone index takes this value, so the first digit of a call is always sent as itself.
constexpr std::size_t NoPreviousTone = 99;

constexpr std::array<TToneRequest, 2> IdleGroup{{
    {RepeatToneIndex, IdleGroupRepeatMs},
    {IdleToneIndex, IdleGroupIdleMs},
}};

// Every tone is checked first, so a group is appended whole or not at all.
void AppendGroup(TSignalState& state, std::span<const TToneRequest> tones) {
    for (const TToneRequest& tone : tones)
        if (auto problem = TonePreconditionProblem(state.ToneTable[tone.ToneIndex], tone.DurationMs, state.Amplitude,
                                                   state.SampleRate))
            throw std::invalid_argument(*problem);
    for (const TToneRequest& tone : tones) AppendTone(state, state.ToneTable[tone.ToneIndex], tone.DurationMs);
}

}  // namespace

std::span<const TToneRequest> IdleGroupTones() noexcept { return IdleGroup; }

TCallGroupTones CallGroupTones(std::string_view callNumber) {
    RequireCallNumber(callNumber);

    // The comparison is with the index actually sent, so a digit after a repeat tone is sent as itself.
    static_assert(std::tuple_size_v<TCallGroupTones> == CallNumberLength + 1);
    TCallGroupTones group{};
    std::size_t previous = NoPreviousTone;
    for (std::size_t position = 0; position < CallNumberLength; ++position) {
        std::size_t index = static_cast<std::size_t>(callNumber[position] - '0');
        if (index == previous) index = RepeatToneIndex;
        group[position] = {index, DigitToneMs};
        previous = index;
    }
    group[CallNumberLength] = {IdleToneIndex, CallGroupIdleMs};
    return group;
}

void AppendIdleGroup(TSignalState& state) { AppendGroup(state, IdleGroup); }

void AppendCallGroup(TSignalState& state, std::string_view callNumber) {
    AppendGroup(state, CallGroupTones(callNumber));
}

std::uint32_t LowestSampleRate(const TToneTable& table) noexcept {
    return 2U * *std::max_element(table.begin(), table.end()) + 1U;
}

}  // namespace tonkarel::signal
