// The ALSA driver (being written): until then it refuses to open.

#include "AudioIO/WaveOutDriver.h"

namespace tonkarel::audio {
namespace {

class TNoDriver final : public TWaveOutDriver {
public:
    MMRESULT Open(HWAVEOUT* device, UINT, const WAVEFORMATEX*, DWORD_PTR, DWORD_PTR, DWORD) override {
        if (device != nullptr) *device = HWAVEOUT{};
        return MMSYSERR_NODRIVER;
    }
    MMRESULT PrepareHeader(HWAVEOUT, WAVEHDR*, UINT) override { return MMSYSERR_INVALHANDLE; }
    MMRESULT UnprepareHeader(HWAVEOUT, WAVEHDR*, UINT) override { return MMSYSERR_INVALHANDLE; }
    MMRESULT Write(HWAVEOUT, WAVEHDR*, UINT) override { return MMSYSERR_INVALHANDLE; }
    MMRESULT Pause(HWAVEOUT) override { return MMSYSERR_INVALHANDLE; }
    MMRESULT Restart(HWAVEOUT) override { return MMSYSERR_INVALHANDLE; }
    MMRESULT Reset(HWAVEOUT) override { return MMSYSERR_INVALHANDLE; }
    MMRESULT Close(HWAVEOUT) override { return MMSYSERR_INVALHANDLE; }
    std::vector<TWaveOutDeviceInfo> Devices() override { return {}; }
};

}  // namespace

TWaveOutDriver& AlsaWaveOutDriver() {
    static TNoDriver driver;
    return driver;
}

}  // namespace tonkarel::audio
