// Chooses between the sound server and ALSA for each open, and lists the outputs of both.

#include "AudioIO/SystemWaveOut.h"

#include "AudioIO/AlsaWaveOut.h"
#include "AudioIO/PulseWaveOut.h"
#include "AudioIO/SoapyWaveOut.h"

namespace tonkarel::audio {

// Built on the first call, once even if several threads make it together. Both drivers are held by
// reference, so they have to outlive this object.
TWaveOutDriver& SystemWaveOutDriver() {
    static TSystemWaveOutDriver driver(PulseWaveOutDriver(), AlsaWaveOutDriver());
    return driver;
}

// Server sinks come first, then ALSA outputs, and each Id is overwritten with its place in the
// joined list, since the two drivers' own numbers could clash. With 2 sinks and 3 ALSA outputs the
// Ids run 0 to 4, and 2 is the first ALSA output. The list is rebuilt on every call, so a number
// may mean another output later.
std::vector<TWaveOutDeviceInfo> TSystemWaveOutDriver::Devices() {
    std::vector<TWaveOutDeviceInfo> devices = server_.Devices();
    for (TWaveOutDeviceInfo& output : alsa_.Devices()) devices.push_back(std::move(output));
    for (std::size_t i = 0; i < devices.size(); ++i) devices[i].Id = static_cast<UINT>(i);
    return devices;
}

// Notes which driver gave out the handle, which is how Owner finds it for later calls. A failed
// open leaves the table untouched. The driver runs before lock_ is taken, so a slow open doesn't
// hold up calls on other devices.
MMRESULT TSystemWaveOutDriver::OpenOn(TWaveOutDriver& driver, HWAVEOUT* device, UINT deviceId,
                                      const WAVEFORMATEX* format, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                                      DWORD fdwOpen) {
    const MMRESULT result = driver.Open(device, deviceId, format, dwCallback, dwInstance, fdwOpen);
    if (result == MMSYSERR_NOERROR) {
        std::lock_guard lock(lock_);
        owners_[*device] = &driver;
    }
    return result;
}

MMRESULT TSystemWaveOutDriver::Open(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR dwCallback,
                                    DWORD_PTR dwInstance, DWORD fdwOpen) {
    TWaveOutTarget target = ResolveWaveOutTarget(deviceId);
    if (target.Kind == TWaveOutTarget::TKind::Mapper) {
        // Only MMSYSERR_NODRIVER leads on to ALSA. Any other error, such as a refused format, goes
        // back to the caller as the server's answer.
        const MMRESULT result = OpenOn(server_, device, deviceId, format, dwCallback, dwInstance, fdwOpen);
        // No server to be reached: ALSA's default plays instead.
        if (result != MMSYSERR_NODRIVER) return result;
        // Copied before the clear, which would otherwise lose it. Clearing ahead of the second try
        // keeps the server's complaint from lingering when ALSA then opens.
        const std::string noServer = WaveOutFailureDetail(result);
        ClearWaveOutFailureDetail();
        const MMRESULT onAlsa = OpenOn(alsa_, device, deviceId, format, dwCallback, dwInstance, fdwOpen);
        // Neither answered: the text says both, for either could be what is wrong.
        if (onAlsa != MMSYSERR_NOERROR) {
            const std::string alsa = WaveOutErrorText(onAlsa);
            SetWaveOutFailureDetail(
                onAlsa, (noServer.empty() ? std::string("no sound server answers") : noServer) + ", and " + alsa);
        }
        return onAlsa;
    }
    if (target.Kind == TWaveOutTarget::TKind::Number) {
        // The number indexes the same joined list that Devices() hands out. With 3 outputs, 0 to 2
        // pass and 3 is refused with "there are 3" in the text.
        const std::vector<TWaveOutDeviceInfo> devices = Devices();
        if (target.Number >= devices.size()) {
            // No driver is called on this path, so the handle is emptied here.
            if (device != nullptr) *device = HWAVEOUT{};
            SetWaveOutFailureDetail(
                MMSYSERR_BADDEVICEID,
                "no output number " + std::to_string(target.Number) + "; " +
                    (devices.empty() ? std::string("there is none") : "there are " + std::to_string(devices.size())) +
                    "; " + std::string(FindAnOutputHint));
            return MMSYSERR_BADDEVICEID;
        }
        // From here a number is handled just like a registered name, its prefix choosing the
        // driver.
        target.Name = devices[target.Number].Name;
    }
    // An SDR, by SoapySDR's arguments.
    if (target.Name.starts_with(SoapyNamePrefix))
        return OpenOn(SoapyWaveOutDriver(), device, RegisterWaveOutDeviceName(target.Name), format, dwCallback,
                      dwInstance, fdwOpen);
    // A name without the server's prefix goes to ALSA, even one with no prefix at all.
    const bool onServer = target.Name.starts_with(PulseNamePrefix);
    const MMRESULT result = OpenOn(onServer ? server_ : alsa_, device, RegisterWaveOutDeviceName(target.Name), format,
                                   dwCallback, dwInstance, fdwOpen);
    // A sink that is not there, or no server to ask: the list says what there is.
    if (onServer && (result == MMSYSERR_BADDEVICEID || result == MMSYSERR_NODRIVER)) {
        // The hint is added only to an existing detail that lacks it, so it never appears twice.
        if (const std::string detail = WaveOutFailureDetail(result);
            !detail.empty() && detail.find(ListOutputsHint) == std::string::npos) {
            SetWaveOutFailureDetail(result, detail + "; " + std::string(ListOutputsHint));
        }
    }
    return result;
}

// Returns null for a handle not in the table. The lock covers the lookup alone; the pointer stays
// good afterwards because it names a driver, not the device, and callers use it unlocked.
TWaveOutDriver* TSystemWaveOutDriver::Owner(HWAVEOUT device) {
    std::lock_guard lock(lock_);
    const auto it = owners_.find(device);
    return it != owners_.end() ? it->second : nullptr;
}

MMRESULT TSystemWaveOutDriver::PrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
    TWaveOutDriver* owner = Owner(device);
    return owner != nullptr ? owner->PrepareHeader(device, header, headerSize) : MMSYSERR_INVALHANDLE;
}

MMRESULT TSystemWaveOutDriver::UnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
    TWaveOutDriver* owner = Owner(device);
    return owner != nullptr ? owner->UnprepareHeader(device, header, headerSize) : MMSYSERR_INVALHANDLE;
}

MMRESULT TSystemWaveOutDriver::Write(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
    TWaveOutDriver* owner = Owner(device);
    return owner != nullptr ? owner->Write(device, header, headerSize) : MMSYSERR_INVALHANDLE;
}

MMRESULT TSystemWaveOutDriver::Heard(HWAVEOUT device, TWaveOutHeard* heard) {
    TWaveOutDriver* owner = Owner(device);
    return owner != nullptr ? owner->Heard(device, heard) : MMSYSERR_INVALHANDLE;
}

MMRESULT TSystemWaveOutDriver::Pause(HWAVEOUT device) {
    TWaveOutDriver* owner = Owner(device);
    return owner != nullptr ? owner->Pause(device) : MMSYSERR_INVALHANDLE;
}

MMRESULT TSystemWaveOutDriver::Restart(HWAVEOUT device) {
    TWaveOutDriver* owner = Owner(device);
    return owner != nullptr ? owner->Restart(device) : MMSYSERR_INVALHANDLE;
}

// The table entry stays, so the handle can still be used after a reset.
MMRESULT TSystemWaveOutDriver::Reset(HWAVEOUT device) {
    TWaveOutDriver* owner = Owner(device);
    return owner != nullptr ? owner->Reset(device) : MMSYSERR_INVALHANDLE;
}

MMRESULT TSystemWaveOutDriver::Close(HWAVEOUT device) {
    TWaveOutDriver* owner = Owner(device);
    if (owner == nullptr) return MMSYSERR_INVALHANDLE;
    const MMRESULT result = owner->Close(device);
    // The entry goes only once the driver has closed the device. After a refused close the handle
    // must still reach its driver, so the caller can reset and try again.
    if (result == MMSYSERR_NOERROR) {
        std::lock_guard lock(lock_);
        owners_.erase(device);
    }
    return result;
}

}  // namespace tonkarel::audio
