#pragma once
// The sound-server wave-out driver (libpulse; PulseAudio, or PipeWire through its pulse server):
// WAVE_MAPPER plays to the server's default sink, a number picks one of the server's sinks, and a
// registered name is a sink name, with or without "pulse:" before it.

#include "AudioIO/DeviceTableDriver.h"
#include "AudioIO/PulseWaveOutDevice.h"

#include <memory>

namespace tonkarel::audio {

inline constexpr std::string_view PulseNamePrefix = "pulse:";

class TPulseWaveOutDriver final : public TDeviceTableDriver<TPulseWaveOutDevice> {
public:
    MMRESULT Open(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR dwCallback,
                  DWORD_PTR dwInstance, DWORD fdwOpen) override;
    // The server's sinks, named "pulse:NAME"; none when no server answers.
    std::vector<TWaveOutDeviceInfo> Devices() override;
};

TPulseWaveOutDriver& PulseWaveOutDriver();

}  // namespace tonkarel::audio
