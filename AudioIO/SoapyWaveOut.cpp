/*
 * Opens SDRs as wave-out devices by name and lists those that can transmit. Open takes the
 * registered name behind the device id, parses it, checks the format, and only then has
 * TSoapyWaveOutDevice start the hardware; Register enters the opened device under its handle.
 * SoapyTransmitters builds names that Open's parser accepts. Both quiet SoapySDR's log before they
 * touch a device.
 */
#include "AudioIO/SoapyWaveOut.h"

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Logger.hpp>

#include <variant>

namespace tonkarel::audio {
namespace {

// SoapySDR's own chatter stays off the user's terminal; failures reach them as our texts.
void QuietSoapy() {
    // A function-local static is initialised once, even when several threads get here together, so
    // later calls do not set the level again.
    static const bool quiet = [] {
        SoapySDR::setLogLevel(SOAPY_SDR_CRITICAL);
        return true;
    }();
    (void)quiet;
}

// Joins the arguments as "driver=hackrf,serial=1". The label is display text and is not needed to
// find the device, so it is left out.
std::string ArgsText(const SoapySDR::Kwargs& args) {
    std::string text;
    for (const auto& [key, value] : args) {
        if (key == "label") continue;
        if (!text.empty()) text += ",";
        text += key + "=" + value;
    }
    return text;
}

}  // namespace

TWaveOutDriver& SoapyWaveOutDriver() {
    static TSoapyWaveOutDriver driver;
    return driver;
}

MMRESULT TSoapyWaveOutDriver::Open(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR dwCallback,
                                   DWORD_PTR /*dwInstance: only callback functions receive it*/, DWORD fdwOpen) {
    // The handle is cleared right after this test, so each later failure leaves the caller with a
    // zero handle.
    if (device == nullptr) return MMSYSERR_INVALPARAM;
    *device = HWAVEOUT{};
    if (const MMRESULT r = CheckOpenFlags(dwCallback, fdwOpen); r != MMSYSERR_NOERROR) return r;
    const TWaveOutTarget target = ResolveWaveOutTarget(deviceId);
    // Neither a device number nor the default device says which SDR is meant, so only a registered
    // name will do.
    if (target.Kind != TWaveOutTarget::TKind::Name) {
        SetWaveOutFailureDetail(MMSYSERR_BADDEVICEID, "a SoapySDR device is opened by its name, soapy:ARGS");
        return MMSYSERR_BADDEVICEID;
    }
    const auto settings = SoapyTransmitSettingsFor(target.Name);
    if (const auto* problem = std::get_if<std::string>(&settings)) {
        SetWaveOutFailureDetail(MMSYSERR_BADDEVICEID, "cannot open '" + target.Name + "': " + *problem);
        return MMSYSERR_BADDEVICEID;
    }
    if (const MMRESULT r = CheckFormat(format); r != MMSYSERR_NOERROR) return r;
    QuietSoapy();
    // The handle is made before the device, because the device's queue is given it on
    // construction, before Register runs.
    const HWAVEOUT handle = NewWaveOutHandle();
    std::unique_ptr<TSoapyWaveOutDevice> opened;
    const MMRESULT result = TSoapyWaveOutDevice::Open(opened, handle, std::get<TSoapyTransmitSettings>(settings),
                                                      *format, dwCallback, fdwOpen, underruns_);
    if (result != MMSYSERR_NOERROR) return result;
    return Register(device, handle, std::move(opened));
}

std::vector<TWaveOutDeviceInfo> SoapyTransmitters() {
    QuietSoapy();
    std::vector<TWaveOutDeviceInfo> transmitters;
    SoapySDR::KwargsList found;
    try {
        // A failed search gives an empty list, not an error.
        found = SoapySDR::Device::enumerate();
    } catch (const std::exception&) {
        return transmitters;
    }
    for (const SoapySDR::Kwargs& args : found) {
        // Only a device opened can say whether it transmits.
        try {
            SoapySDR::Device* sdr = SoapySDR::Device::make(args);
            const bool transmits = sdr->getNumChannels(SOAPY_SDR_TX) > 0;
            const std::string hardware = sdr->getHardwareKey();
            SoapySDR::Device::unmake(sdr);
            if (!transmits) continue;
            const auto label = args.find("label");
            // The number is the count so far, so the entries stay consecutive when a device is
            // skipped because it only receives or cannot be opened.
            transmitters.push_back({static_cast<UINT>(transmitters.size()),
                                    std::string(SoapyNamePrefix) + ArgsText(args),
                                    label != args.end() ? label->second : hardware, false});
        } catch (const std::exception&) {
        }
    }
    return transmitters;
}

}  // namespace tonkarel::audio
