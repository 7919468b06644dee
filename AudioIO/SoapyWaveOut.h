#pragma once
// The SoapySDR wave-out driver, a peer of the ALSA and sound-server drivers: it opens registered names
// "soapy:ARGS[|settings]" (see SoapyTransmitSettings.h) on the SDR that SoapySDR's ARGS find, and
// sends the stream there as IQ samples. It plays no default device and has no numbered outputs.

#include "AudioIO/DeviceTableDriver.h"
#include "AudioIO/SoapyWaveOutDevice.h"

namespace tonkarel::audio {

class TSoapyWaveOutDriver final : public TDeviceTableDriver<TSoapyWaveOutDevice> {
public:
    MMRESULT Open(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR dwCallback,
                  DWORD_PTR dwInstance, DWORD fdwOpen) override;
    std::vector<TWaveOutDeviceInfo> Devices() override { return {}; }
};

TWaveOutDriver& SoapyWaveOutDriver();

// The SDRs SoapySDR finds that can transmit, by the name that opens each ("soapy:driver=hackrf,
// serial=...") and a description; empty when there is none (or SoapySDR has no modules).
std::vector<TWaveOutDeviceInfo> SoapyTransmitters();

}  // namespace tonkarel::audio
