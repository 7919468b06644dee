#pragma once
// The two tone groups the stream is made of.
//   idle group: repeat tone for 100 ms, idle tone for 700 ms.
//   call group: one 100 ms tone per digit, then the idle tone for 200 ms. A digit equal to the tone
//               sent just before it is sent as the repeat tone instead ("111111" sounds as
//               1, repeat, 1, repeat, 1, repeat).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "signal/SignalState.h"

namespace tonkarel::signal {

inline constexpr std::uint16_t DigitToneMs = 100;
inline constexpr std::uint16_t IdleGroupRepeatMs = 100;
inline constexpr std::uint16_t IdleGroupIdleMs = 700;
inline constexpr std::uint16_t CallGroupIdleMs = 200;

// One tone of a group: which entry of the tone table sounds, for how long nominally.
struct TToneRequest {
    std::size_t ToneIndex;
    std::uint16_t DurationMs;
};

// The tones of each group in order, for generators that make the tones themselves (at another rate or
// as other samples) and must send exactly what the stream sends. CallGroupTones throws
// std::invalid_argument when callNumber is not six decimal digits.
std::span<const TToneRequest> IdleGroupTones() noexcept;
using TCallGroupTones = std::array<TToneRequest, 7>;
TCallGroupTones CallGroupTones(std::string_view callNumber);

// Both append a whole group or nothing: they throw std::invalid_argument, appending nothing, when
// callNumber is not six decimal digits or the state's rate or level cannot make one of the tones.
void AppendIdleGroup(TSignalState& state);
void AppendCallGroup(TSignalState& state, std::string_view callNumber);

// The lowest rate at which every tone of the table can be generated: just above twice the highest tone.
std::uint32_t LowestSampleRate(const TToneTable& table) noexcept;

}  // namespace tonkarel::signal
