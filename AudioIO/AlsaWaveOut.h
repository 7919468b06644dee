#pragma once
// The ALSA wave-out driver: WAVE_MAPPER opens ALSA's "default", a number picks one of the sound
// cards' outputs, and a registered name opens as given ("plughw:1,0"), with or without "alsa:"
// before it.

#include "AudioIO/AlsaWaveOutDevice.h"
#include "AudioIO/DeviceTableDriver.h"

#include <memory>
#include <optional>

namespace tonkarel::audio {

inline constexpr std::string_view AlsaNamePrefix = "alsa:";

class TAlsaWaveOutDriver final : public TDeviceTableDriver<TAlsaWaveOutDevice> {
public:
    TAlsaWaveOutDriver();
    ~TAlsaWaveOutDriver() override;

    MMRESULT Open(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR dwCallback,
                  DWORD_PTR dwInstance, DWORD fdwOpen) override;
    std::vector<TWaveOutDeviceInfo> Devices() override;

private:
    std::optional<std::string> DeviceName(const TWaveOutTarget& target);
};

}  // namespace tonkarel::audio
