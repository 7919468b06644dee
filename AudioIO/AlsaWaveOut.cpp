// The ALSA driver: device names and the list of the cards' outputs; the table of open devices is shared.

#include "AudioIO/AlsaWaveOut.h"

#include "AudioIO/AlsaCards.h"
#include "AudioIO/AlsaDiagnostics.h"

namespace tonkarel::audio {

// Built at the first call and shared by all later ones, so every caller reaches the same table of
// open devices.
TWaveOutDriver& AlsaWaveOutDriver() {
    static TAlsaWaveOutDriver driver;
    return driver;
}

TAlsaWaveOutDriver::TAlsaWaveOutDriver() { SilenceAlsaErrors(); }

// Devices still open at exit stop without notifications.
TAlsaWaveOutDriver::~TAlsaWaveOutDriver() = default;

std::vector<TWaveOutDeviceInfo> TAlsaWaveOutDriver::Devices() {
    std::vector<TWaveOutDeviceInfo> devices;
    for (const TAlsaCardOutput& output : ListAlsaCardOutputs()) {
        // The number is the list's size before the entry is added: 0 for the first output, 1 for
        // the second.
        devices.push_back(
            {static_cast<UINT>(devices.size()), AlsaOutputName(output), AlsaOutputDescription(output), false});
    }
    return devices;
}

std::optional<std::string> TAlsaWaveOutDriver::DeviceName(const TWaveOutTarget& target) {
    switch (target.Kind) {
        case TWaveOutTarget::TKind::Mapper:
            return "default";
        case TWaveOutTarget::TKind::Name:
            // "alsa:plughw:1,0" and "plughw:1,0" both give "plughw:1,0".
            return target.Name.starts_with(AlsaNamePrefix) ? target.Name.substr(AlsaNamePrefix.size()) : target.Name;
        case TWaveOutTarget::TKind::Number: {
            // The cards are walked anew for each lookup, so a number means a place in the present
            // list: with two outputs, 0 and 1 give names and 2 gives none.
            const std::vector<TWaveOutDeviceInfo> devices = Devices();
            if (target.Number < devices.size()) return devices[target.Number].Name;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Flags, device number and format are checked in that order before ALSA opens anything, so a bad
// number is reported ahead of a bad format. Until registration succeeds the caller's handle stays
// cleared.
MMRESULT TAlsaWaveOutDriver::Open(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR dwCallback,
                                  DWORD_PTR /*dwInstance: only callback functions receive it*/, DWORD fdwOpen) {
    if (device == nullptr) return MMSYSERR_INVALPARAM;
    *device = HWAVEOUT{};
    if (const MMRESULT r = CheckOpenFlags(dwCallback, fdwOpen); r != MMSYSERR_NOERROR) return r;
    const std::optional<std::string> name = DeviceName(ResolveWaveOutTarget(deviceId));
    if (!name) {
        SetWaveOutFailureDetail(
            MMSYSERR_BADDEVICEID,
            "ALSA finds no sound card output number " + std::to_string(deviceId) + "; " + std::string(ListOutputsHint));
        return MMSYSERR_BADDEVICEID;
    }
    if (const MMRESULT r = CheckFormat(format); r != MMSYSERR_NOERROR) return r;

    // The handle is made before the device because the device's queue takes it at construction and
    // announces the opening from there.
    const HWAVEOUT handle = NewWaveOutHandle();
    std::unique_ptr<TAlsaWaveOutDevice> opened;
    // On failure the device has already recorded the detail text, so only the code is passed on.
    const MMRESULT result = TAlsaWaveOutDevice::Open(opened, handle, *name, *format, dwCallback, fdwOpen, underruns_);
    if (result != MMSYSERR_NOERROR) return result;
    // Ownership moves to the table here, so only devices that opened are ever handed to it.
    return Register(device, handle, std::move(opened));
}

}  // namespace tonkarel::audio
