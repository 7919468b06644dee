// The wave-out API hands each call to the current driver. It owns what all drivers share: which
// driver is current, the device names registered for opening by name, and the handle counter.

#include "AudioIO/WaveOutDriver.h"

#include "AudioIO/SystemWaveOut.h"

#include <atomic>
#include <mutex>

namespace tonkarel::audio {
namespace {

std::atomic<TWaveOutDriver*> installedDriver{nullptr};  // null: the system driver

// Registered names get ids from here up, far above any numbered device.
constexpr UINT FirstNamedDeviceId = 0x40000000u;

struct TDeviceNames {
    std::mutex Lock;
    std::vector<std::string> Names;  // id FirstNamedDeviceId + i names Names[i]
};

TDeviceNames& DeviceNames() {
    static TDeviceNames names;
    return names;
}

// Every operation starts afresh, so the detail of an earlier failure never decorates a later one.
TWaveOutDriver& Driver() {
    ClearWaveOutFailureDetail();
    return CurrentWaveOutDriver();
}

}  // namespace

TWaveOutDriver& CurrentWaveOutDriver() {
    TWaveOutDriver* driver = installedDriver.load();
    return driver != nullptr ? *driver : SystemWaveOutDriver();
}

TWaveOutDriverScope::TWaveOutDriverScope(TWaveOutDriver& driver) : previous_(installedDriver.exchange(&driver)) {}

TWaveOutDriverScope::~TWaveOutDriverScope() { installedDriver.store(previous_); }

TWaveOutTarget ResolveWaveOutTarget(UINT deviceId) {
    if (deviceId == WAVE_MAPPER) return {TWaveOutTarget::TKind::Mapper, 0, {}};
    if (deviceId >= FirstNamedDeviceId) {
        auto& names = DeviceNames();
        std::lock_guard lock(names.Lock);
        const std::size_t index = deviceId - FirstNamedDeviceId;
        if (index < names.Names.size()) return {TWaveOutTarget::TKind::Name, 0, names.Names[index]};
    }
    return {TWaveOutTarget::TKind::Number, deviceId, {}};
}

UINT RegisterWaveOutDeviceName(std::string_view name) {
    auto& names = DeviceNames();
    std::lock_guard lock(names.Lock);
    for (std::size_t i = 0; i < names.Names.size(); ++i) {
        if (names.Names[i] == name) return FirstNamedDeviceId + static_cast<UINT>(i);
    }
    names.Names.emplace_back(name);
    return FirstNamedDeviceId + static_cast<UINT>(names.Names.size() - 1);
}

HWAVEOUT NewWaveOutHandle() {
    static std::atomic<std::uintptr_t> next{1};
    return static_cast<HWAVEOUT>(next.fetch_add(1));
}

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen) {
    return Driver().Open(device, deviceId, format, dwCallback, dwInstance, fdwOpen);
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
    return Driver().PrepareHeader(device, header, headerSize);
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
    return Driver().UnprepareHeader(device, header, headerSize);
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
    return Driver().Write(device, header, headerSize);
}

MMRESULT waveOutPause(HWAVEOUT device) { return Driver().Pause(device); }
MMRESULT waveOutGetHeard(HWAVEOUT device, TWaveOutHeard* heard) {
    return heard ? Driver().Heard(device, heard) : MMSYSERR_INVALPARAM;
}

MMRESULT waveOutRestart(HWAVEOUT device) { return Driver().Restart(device); }

MMRESULT waveOutReset(HWAVEOUT device) { return Driver().Reset(device); }

MMRESULT waveOutClose(HWAVEOUT device) { return Driver().Close(device); }

UINT waveOutGetNumDevs() { return static_cast<UINT>(Driver().Devices().size()); }

std::vector<TWaveOutDeviceInfo> ListWaveOutDevices() { return Driver().Devices(); }

std::uint64_t WaveOutUnderruns() { return CurrentWaveOutDriver().Underruns(); }

}  // namespace tonkarel::audio
