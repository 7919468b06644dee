#pragma once
// The ALSA wave-out driver: WAVE_MAPPER opens ALSA's "default", a number picks one of the sound
// cards' outputs, and a registered name opens as given ("plughw:1,0"), with or without "alsa:"
// before it.

#include "AudioIO/AlsaWaveOutDevice.h"
#include "AudioIO/WaveOutDriver.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace tonkarel::audio {

inline constexpr std::string_view AlsaNamePrefix = "alsa:";

class TAlsaWaveOutDriver final : public TWaveOutDriver {
public:
    TAlsaWaveOutDriver();
    ~TAlsaWaveOutDriver() override;

    MMRESULT Open(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR dwCallback,
                  DWORD_PTR dwInstance, DWORD fdwOpen) override;
    MMRESULT PrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) override;
    MMRESULT UnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) override;
    MMRESULT Write(HWAVEOUT device, WAVEHDR* header, UINT headerSize) override;
    MMRESULT Pause(HWAVEOUT device) override;
    MMRESULT Restart(HWAVEOUT device) override;
    MMRESULT Reset(HWAVEOUT device) override;
    MMRESULT Close(HWAVEOUT device) override;
    std::vector<TWaveOutDeviceInfo> Devices() override;
    std::uint64_t Underruns() const override { return underruns_.load(); }

private:
    std::optional<std::string> DeviceName(const TWaveOutTarget& target);
    std::shared_ptr<TAlsaWaveOutDevice> Find(HWAVEOUT device);

    std::mutex lock_;
    std::map<HWAVEOUT, std::shared_ptr<TAlsaWaveOutDevice>> devices_;
    std::atomic<std::uint64_t> underruns_{0};
};

}  // namespace tonkarel::audio
