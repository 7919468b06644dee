#pragma once
// A wave-out device for tests: while a TSimulatedWaveOut lives, the wave-out API talks to it.
// It records every call with its arguments and result and every byte written, refuses chosen
// calls on demand, and returns buffers only when the test says so (DeliverDone). It follows the
// same rules as the real device: buffers come back in the order written, notifications wait in the
// message queue until the test pumps it (platform::DispatchPendingMessages), close with buffers
// queued and writes of unprepared headers are refused.
//
// Single-threaded: use it from the test's thread. Several devices may be open at once; the
// inspectors without a handle look at the one opened last.

#include "AudioIO/WaveOutDevice.h"
#include "AudioIO/WaveOutDriver.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tonkarel::audio {

class TSimulatedWaveOut final : public TWaveOutDriver {
public:
    // One call as the device saw it. Fields that an operation does not take stay zero.
    struct TCall {
        std::string Operation;      // "waveOutOpen", "waveOutWrite", ...
        HWAVEOUT Device{};          // the handle passed in; for waveOutOpen the one given out (0 if refused)
        UINT DeviceId = 0;          // waveOutOpen
        WAVEFORMATEX Format{};      // waveOutOpen, when a format was passed
        DWORD_PTR Callback = 0;     // waveOutOpen
        DWORD_PTR Instance = 0;     // waveOutOpen
        DWORD Flags = 0;            // waveOutOpen
        WAVEHDR* Header = nullptr;  // prepare, unprepare, write
        UINT HeaderSize = 0;        // prepare, unprepare, write
        DWORD BufferLength = 0;     // write: the header's length at the time of the call
        MMRESULT Result = MMSYSERR_NOERROR;
        bool Refused = false;  // the result came from Refuse, not from the device's rules
    };

    // Refuse(op, r, from, times): with `times` == Always every call from then on is refused.
    static constexpr unsigned Always = 0;

    TSimulatedWaveOut();            // becomes the current driver
    ~TSimulatedWaveOut() override;  // the driver before it is current again
    TSimulatedWaveOut(const TSimulatedWaveOut&) = delete;
    TSimulatedWaveOut& operator=(const TSimulatedWaveOut&) = delete;

    // --- what the device saw
    const std::vector<TCall>& Calls() const { return calls_; }
    std::vector<std::string> Operations() const;  // the calls' names, in order
    std::size_t CountOf(std::string_view operation) const;
    const std::vector<std::vector<std::uint8_t>>& Writes() const { return writes_; }  // bytes of each accepted write
    std::vector<std::uint8_t> WrittenBytes() const;  // all accepted writes' bytes, concatenated in order
    void ClearRecord();                              // forgets calls and bytes seen so far (refusals already set stay)

    // --- what the test makes happen
    // Refuses the `from`-th call of `operation` counted from now (1: the next one) and the
    // `times` - 1 calls of it after that, each with `result` and no effect on the device. Rules
    // add up; the earliest set that applies decides. Operation names are the API's
    // ("waveOutOpen", "waveOutPrepareHeader", "waveOutUnprepareHeader", "waveOutWrite",
    // "waveOutPause", "waveOutRestart", "waveOutReset", "waveOutClose").
    void Refuse(std::string_view operation, MMRESULT result, unsigned from = 1, unsigned times = 1);
    void ClearRefusals();

    // Plays the oldest `count` queued buffers of the latest device (fewer if fewer are queued;
    // none while it is paused): each is marked done and its MM_WOM_DONE posted. Returns how many.
    std::size_t DeliverDone(std::size_t count = 1);

    // What ListWaveOutDevices and waveOutGetNumDevs report; numbers beyond it fail to open.
    // Starts with one device, "simulated".
    void SetDevices(std::vector<TWaveOutDeviceInfo> devices) { devices_ = std::move(devices); }

    // --- the device's state
    HWAVEOUT Device() const { return latest_; }  // the device opened last, 0 before any
    bool IsOpen() const;                         // the latest device is open
    bool IsClosed() const;                       // the latest device was opened and has been closed
    bool IsPaused() const;                       // the latest device is open and paused
    std::vector<WAVEHDR*> Queue() const;         // the latest device's queued buffers, oldest first
    std::size_t OpenDevices() const { return devices_open_.size(); }

    // --- TWaveOutDriver
    MMRESULT Open(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, DWORD_PTR dwCallback,
                  DWORD_PTR dwInstance, DWORD fdwOpen) override;
    MMRESULT PrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) override;
    MMRESULT UnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) override;
    MMRESULT Write(HWAVEOUT device, WAVEHDR* header, UINT headerSize) override;
    MMRESULT Pause(HWAVEOUT device) override;
    MMRESULT Restart(HWAVEOUT device) override;
    MMRESULT Reset(HWAVEOUT device) override;
    MMRESULT Close(HWAVEOUT device) override;
    std::vector<TWaveOutDeviceInfo> Devices() override { return devices_; }

private:
    struct TOpenDevice {
        TWaveOutQueue Queue;
        bool Paused = false;
    };
    struct TRefusal {
        std::string Operation;
        MMRESULT Result;
        unsigned Skip;       // calls still to let through
        unsigned Remaining;  // calls still to refuse
        bool Forever;        // refuses every call once Skip is spent
    };

    // Records the call; true when a refusal applies (its result is then the record's).
    bool Begin(TCall call);
    MMRESULT Finish(MMRESULT result);  // stores the result in the latest record
    TOpenDevice* Find(HWAVEOUT device);
    const TOpenDevice* FindLatest() const;

    TWaveOutDriverScope scope_;
    std::vector<TCall> calls_;
    std::vector<std::vector<std::uint8_t>> writes_;
    std::vector<TRefusal> refusals_;
    std::vector<TWaveOutDeviceInfo> devices_;
    std::map<HWAVEOUT, TOpenDevice> devices_open_;
    HWAVEOUT latest_{};
    bool latest_closed_ = false;
};

}  // namespace tonkarel::audio
