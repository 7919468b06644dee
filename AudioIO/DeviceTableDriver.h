#pragma once
// What the ALSA and the sound-server drivers share: the table from a handle to its open device,
// and every call on a handle handed to that device. An unknown handle is refused; a device leaves
// the table only once its close succeeded, so a refused close keeps it reachable for a retry.

#include "AudioIO/WaveOutDriver.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace tonkarel::audio {

template <class TDevice>
class TDeviceTableDriver : public TWaveOutDriver {
public:
    MMRESULT PrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) override {
        const auto open = Find(device);
        return open ? open->PrepareHeader(header, headerSize) : MMSYSERR_INVALHANDLE;
    }
    MMRESULT UnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) override {
        const auto open = Find(device);
        return open ? open->UnprepareHeader(header, headerSize) : MMSYSERR_INVALHANDLE;
    }
    MMRESULT Write(HWAVEOUT device, WAVEHDR* header, UINT headerSize) override {
        const auto open = Find(device);
        return open ? open->Write(header, headerSize) : MMSYSERR_INVALHANDLE;
    }
    MMRESULT Pause(HWAVEOUT device) override {
        const auto open = Find(device);
        return open ? open->Pause() : MMSYSERR_INVALHANDLE;
    }
    MMRESULT Restart(HWAVEOUT device) override {
        const auto open = Find(device);
        return open ? open->Restart() : MMSYSERR_INVALHANDLE;
    }
    MMRESULT Reset(HWAVEOUT device) override {
        const auto open = Find(device);
        return open ? open->Reset() : MMSYSERR_INVALHANDLE;
    }
    MMRESULT Close(HWAVEOUT device) override {
        const auto open = Find(device);
        if (!open) return MMSYSERR_INVALHANDLE;
        const MMRESULT result = open->Close();
        if (result == MMSYSERR_NOERROR) {
            std::lock_guard lock(lock_);
            devices_.erase(device);
        }
        return result;
    }
    std::uint64_t Underruns() const override { return underruns_.load(); }
    MMRESULT Heard(HWAVEOUT device, TWaveOutHeard* heard) override {
        if constexpr (requires(TDevice & open) { open.Heard(heard); }) {
            const auto open = Find(device);
            return open ? open->Heard(heard) : MMSYSERR_INVALHANDLE;
        } else {
            return MMSYSERR_NOTSUPPORTED;
        }
    }

protected:
    // A device just opened joins the table under its handle, which the caller then receives.
    MMRESULT Register(HWAVEOUT* device, HWAVEOUT handle, std::unique_ptr<TDevice> opened) {
        std::lock_guard lock(lock_);
        devices_.emplace(handle, std::move(opened));
        *device = handle;
        return MMSYSERR_NOERROR;
    }

    std::atomic<std::uint64_t> underruns_{0};

private:
    std::shared_ptr<TDevice> Find(HWAVEOUT device) {
        std::lock_guard lock(lock_);
        const auto it = devices_.find(device);
        return it != devices_.end() ? it->second : nullptr;
    }

    std::mutex lock_;  // the table only; never held while a device is called
    std::map<HWAVEOUT, std::shared_ptr<TDevice>> devices_;
};

}  // namespace tonkarel::audio
