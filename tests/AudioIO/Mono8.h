#pragma once
// The format the wave-out tests open their devices in: 8-bit mono at 22025 Hz, the component's own.

#include "AudioIO/WaveOut.h"

namespace tonkarel::audio {

inline constexpr WAVEFORMATEX Mono8{WAVE_FORMAT_PCM, 1, 22025, 22025, 1, 8, 0};

}  // namespace tonkarel::audio
