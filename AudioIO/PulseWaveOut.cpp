// The sound-server driver: sink names and the list of sinks; the table of open devices is shared.

#include "AudioIO/PulseWaveOut.h"

#include "AudioIO/PulseServer.h"

namespace tonkarel::audio {

// Plays through the sound server by turning what the caller asks for into a sink name, or none for
// the server's default. Open settles the target first, then the format, then opens a
// TPulseWaveOutDevice and registers it in the shared table, through which later calls on the
// handle find it. The one driver is built on first use.
TPulseWaveOutDriver& PulseWaveOutDriver() {
    static TPulseWaveOutDriver driver;
    return driver;
}

std::vector<TWaveOutDeviceInfo> TPulseWaveOutDriver::Devices() {
    std::vector<TWaveOutDeviceInfo> devices;
    for (const TPulseSink& sink : QueryPulseServer().Sinks) {
        // The size before the push is the number: the first sink gets 0, the next 1.
        devices.push_back({static_cast<UINT>(devices.size()), std::string(PulseNamePrefix) + sink.Name,
                           sink.Description, sink.IsDefault});
    }
    return devices;
}

MMRESULT TPulseWaveOutDriver::Open(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR dwCallback,
                                   DWORD_PTR /*dwInstance: only callback functions receive it*/, DWORD fdwOpen) {
    if (device == nullptr) return MMSYSERR_INVALPARAM;
    *device = HWAVEOUT{};
    if (const MMRESULT r = CheckOpenFlags(dwCallback, fdwOpen); r != MMSYSERR_NOERROR) return r;
    const TWaveOutTarget target = ResolveWaveOutTarget(deviceId);
    std::optional<std::string> sink;
    switch (target.Kind) {
        case TWaveOutTarget::TKind::Mapper:
            break;
        case TWaveOutTarget::TKind::Name:
            // "pulse:transmitter" and "transmitter" both name the sink "transmitter".
            sink = target.Name.starts_with(PulseNamePrefix) ? target.Name.substr(PulseNamePrefix.size()) : target.Name;
            break;
        case TWaveOutTarget::TKind::Number: {
            // A number is looked up in a list asked for now: with three sinks, 0 to 2 are taken
            // and 3 is refused.
            const std::vector<TWaveOutDeviceInfo> sinks = Devices();
            if (target.Number >= sinks.size()) {
                SetWaveOutFailureDetail(MMSYSERR_BADDEVICEID,
                                        "the sound server lists no sink number " + std::to_string(target.Number));
                return MMSYSERR_BADDEVICEID;
            }
            sink = sinks[target.Number].Name.substr(PulseNamePrefix.size());
            break;
        }
    }
    if (const MMRESULT r = CheckFormat(format); r != MMSYSERR_NOERROR) return r;

    // Made before the device, whose buffer queue is built with it.
    const HWAVEOUT handle = NewWaveOutHandle();
    std::unique_ptr<TPulseWaveOutDevice> opened;
    const MMRESULT result = TPulseWaveOutDevice::Open(opened, handle, sink, *format, dwCallback, fdwOpen, underruns_);
    if (result != MMSYSERR_NOERROR) return result;
    return Register(device, handle, std::move(opened));
}

}  // namespace tonkarel::audio
