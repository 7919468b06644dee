#pragma once
// TAudioOut: streams PCM to a wave-out device through a ring of BufferCount buffers. Play opens the
// device with a hidden notification window of its own, asks OnFillBuffer to fill the buffers,
// submits them, and from then on refills and resubmits each buffer as the device gives it back,
// until told to finish and the last buffer is back; then it closes the device. The device's
// notifications arrive as window messages, so the whole engine, the fill callback included, runs
// on the thread that pumps them.
//
// Counting: FillCount is the buffers handed to the device since it opened, ReturnCount the ones it
// gave back, so Outstanding is always what the device holds. A refused write takes its buffer back
// out of FillCount: the device never got it, so nothing waits for it to come back.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AudioIO/TAudioIO.h"
#include "AudioIO/TCallBackWinOut.h"
#include "AudioIO/WaveOut.h"

namespace tonkarel::audio {

// Fills up to Size bytes at Buffer, may lower Size to the bytes written, and returns true when the
// buffer holds samples to play.
using TBufferEvent = std::function<bool(std::uint8_t* Buffer, std::int32_t& Size)>;

inline constexpr std::string_view AlreadyOpenError = "Wave output device is already open";
inline constexpr std::string_view NoFilledBufferError = "There must be at least one filled buffer";

// The wave-out text for a result code.
std::string DeviceErrorText(platform::UINT Code);

class TAudioOut : public TAudioIO {
public:
    explicit TAudioOut(TComponent* Owner);
    // Stops and closes an open device, so that it gives every buffer back before the pool goes.
    ~TAudioOut() override;

    // Opens the device and starts the ring. Ref is the location of the caller's reference to this
    // component, through which the notification window finds it.
    bool Play(TAudioOut* const* Ref);
    // No more fills; the buffers at the device play out and the last one closes it.
    void FinishPlay() override;
    // Stops at once and closes the device.
    void AbortPlay() override;

    bool Paused() const { return PausedFlag_; }
    void SetPaused(bool Value);

    TBufferEvent OnFillBuffer;

    bool IsOpen() const override { return IsOpen_; }
    HWAVEOUT Device() const { return Device_; }
    // Buffers the device has given back played since it opened, in the order written. A device
    // that fails gives its buffers back unplayed and then refuses writes, so a return whose refill
    // the device refused is not counted, nor any after it; nor those a reset gave back.
    int PlayedCount() const { return PlayedCount_; }
    // The window of the latest open attempt, and how many windows the component still holds.
    const TCallBackWinOut* Notifier() const { return Notifier_; }
    std::size_t NotifierCount() const { return Notifiers_.size(); }

protected:
    virtual bool FillSlot(int Slot, std::int32_t Size);
    virtual void ShutDevice();
    virtual bool PrepareDevice(TAudioOut* const* Ref);

    bool BeginPlay();
    bool SubmitSlot();

private:
    friend class TCallBackWinOut;

    // MM_WOM_DONE from the given window.
    void BufferDone(const TCallBackWinOut& Source);
    void ReleaseFinishedNotifiers();

    bool IsOpen_ = false;
    bool WriteRefused_ = false;  // since the device opened
    int PlayedCount_ = 0;
    TCallBackWinOut* Notifier_ = nullptr;
    HWAVEOUT Device_{};
    std::vector<std::shared_ptr<TCallBackWinOut>> Notifiers_;
};

}  // namespace tonkarel::audio
