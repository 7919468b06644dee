#pragma once
// The driver the program plays through: the sound server when one answers, else ALSA.
//
// - WAVE_MAPPER: the server's default sink when a server answers, else ALSA's "default".
// - A number: one of Devices(): the server's sinks first, then the sound cards' outputs.
// - A registered name: "pulse:NAME" is a sink of the server, "alsa:NAME" and any other name an
//   ALSA device ("plughw:CARD=PCH,DEV=0", "default", "file:FILE=out.raw"); "soapy:ARGS" an SDR
//   through SoapySDR (AudioIO/SoapyWaveOut.h).
// Each open device stays with the driver that opened it.

#include "AudioIO/WaveOutDriver.h"

#include <map>
#include <mutex>

namespace tonkarel::audio {

class TSystemWaveOutDriver final : public TWaveOutDriver {
public:
    TSystemWaveOutDriver(TWaveOutDriver& server, TWaveOutDriver& alsa) : server_(server), alsa_(alsa) {}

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
    std::uint64_t Underruns() const override { return server_.Underruns() + alsa_.Underruns(); }
    MMRESULT Heard(HWAVEOUT device, TWaveOutHeard* heard) override;

private:
    TWaveOutDriver* Owner(HWAVEOUT device);
    MMRESULT OpenOn(TWaveOutDriver& driver, HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format,
                    DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen);

    TWaveOutDriver& server_;
    TWaveOutDriver& alsa_;
    std::mutex lock_;  // the table only
    std::map<HWAVEOUT, TWaveOutDriver*> owners_;
};

// The system driver over the sound-server and ALSA drivers: the one current by default.
TWaveOutDriver& SystemWaveOutDriver();

}  // namespace tonkarel::audio
