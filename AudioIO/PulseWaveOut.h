#pragma once
// The sound-server wave-out driver (libpulse; PulseAudio, or PipeWire through its pulse server):
// WAVE_MAPPER plays to the server's default sink, a number picks one of the server's sinks, and a
// registered name is a sink name, with or without "pulse:" before it.

#include "AudioIO/PulseWaveOutDevice.h"
#include "AudioIO/WaveOutDriver.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace tonkarel::audio {

inline constexpr std::string_view PulseNamePrefix = "pulse:";

class TPulseWaveOutDriver final : public TWaveOutDriver {
public:
    MMRESULT Open(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR dwCallback,
                  DWORD_PTR dwInstance, DWORD fdwOpen) override;
    MMRESULT PrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) override;
    MMRESULT UnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) override;
    MMRESULT Write(HWAVEOUT device, WAVEHDR* header, UINT headerSize) override;
    MMRESULT Pause(HWAVEOUT device) override;
    MMRESULT Restart(HWAVEOUT device) override;
    MMRESULT Reset(HWAVEOUT device) override;
    MMRESULT Close(HWAVEOUT device) override;
    // The server's sinks, named "pulse:NAME"; none when no server answers.
    std::vector<TWaveOutDeviceInfo> Devices() override;
    std::uint64_t Underruns() const override { return underruns_.load(); }

private:
    std::shared_ptr<TPulseWaveOutDevice> Find(HWAVEOUT device);

    std::mutex lock_;  // the table only; never held while a device is called
    std::map<HWAVEOUT, std::shared_ptr<TPulseWaveOutDevice>> devices_;
    std::atomic<std::uint64_t> underruns_{0};
};

TPulseWaveOutDriver& PulseWaveOutDriver();

}  // namespace tonkarel::audio
