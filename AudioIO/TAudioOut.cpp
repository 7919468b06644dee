#include "AudioIO/TAudioOut.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tonkarel::audio {
namespace {

constexpr DWORD OpenFlags = CALLBACK_WINDOW | WAVE_ALLOWSYNC;  // 0x10002
constexpr UINT HeaderSize = sizeof(WAVEHDR);

}  // namespace

std::string DeviceErrorText(platform::UINT Code) {
    std::array<char, MAXERRORLENGTH> text{};
    waveOutGetErrorText(Code, text.data(), static_cast<UINT>(text.size()));
    return std::string(text.data(), strnlen(text.data(), text.size()));
}

TAudioOut::TAudioOut(TComponent* Owner) : TAudioIO(Owner) {}

TAudioOut::~TAudioOut() {
    if (IsOpen_) TAudioOut::AbortPlay();
    // Their handles go with them, and notifications still queued for them are dropped.
    Notifiers_.clear();
}

bool TAudioOut::Play(TAudioOut* const* Ref) { return PrepareDevice(Ref) && BeginPlay(); }

bool TAudioOut::PrepareDevice(TAudioOut* const* Ref) {
    if (IsOpen_) {
        SetLastError(AlreadyOpenError);
        return false;
    }
    // Without headers nothing can be played; the text of that failure is still in LastError.
    if (!HasHeaders()) return false;
    // Buffers lost to a failed reallocation, or too small for the format now set, are obtained anew.
    if (!BuffersFit()) {
        DropBuffers();
        if (!ObtainBuffers()) return false;
    }
    ReleaseFinishedNotifiers();
    NextSlot_ = 0;

    Notifiers_.push_back(std::make_shared<TCallBackWinOut>(*this, Ref));
    Notifier_ = Notifiers_.back().get();
    const MMRESULT opened = waveOutOpen(&Device_, DeviceId_, &Format_, Notifier_->Handle(), 0, OpenFlags);
    if (opened != MMSYSERR_NOERROR) {
        SetLastError(DeviceErrorText(opened));
        Notifier_->MarkFinished();  // no notification follows a refused open
        return false;
    }
    IsOpen_ = true;
    ResetHeaders();
    for (int slot = 0; slot < BufferCount_; ++slot) {
        const MMRESULT prepared = waveOutPrepareHeader(Device_, Header_[slot], HeaderSize);
        if (prepared != MMSYSERR_NOERROR) {
            SetLastError(DeviceErrorText(prepared));
            ShutDevice();
            return false;
        }
    }
    Outstanding_ = 0;
    ReturnCount_ = 0;
    FillCount_ = 0;
    PlayedCount_ = 0;
    WriteRefused_ = false;
    Filling_ = true;
    Playing_ = true;

    // An exception from the fill handler passes to the caller, with the device closed again:
    // nothing has been written yet.
    try {
        if (!FillSlot(0, AlignedSize_)) {
            ShutDevice();
            SetLastError(NoFilledBufferError);
            return false;
        }
        // The ring is primed with the buffers filled in a row; an unfilled one is never written.
        for (int slot = 1; slot < BufferCount_; ++slot) {
            if (!FillSlot(slot, AlignedSize_)) break;
        }
    } catch (...) {
        FillCount_ = 0;
        UpdateOutstanding();
        ShutDevice();
        throw;
    }
    return true;
}

bool TAudioOut::FillSlot(int Slot, std::int32_t Size) {
    if (!Filling_) return false;
    bool filled = false;
    if (OnFillBuffer) {
        std::int32_t size = Size;
        filled = OnFillBuffer(BufferData_[Slot], size);
        // The device reads no more than the buffer holds, whatever the handler left in Size.
        Header_[Slot]->dwBufferLength = static_cast<DWORD>(std::clamp(size, 0, Size));
    }
    if (filled) ++FillCount_;
    UpdateOutstanding();
    return filled;
}

bool TAudioOut::BeginPlay() {
    Playing_ = true;
    // Paused before anything is written, the device holds the buffers silently.
    if (PausedFlag_) waveOutPause(Device_);
    const int filled = FillCount_;
    int written = 0;
    while (written < filled && SubmitSlot()) ++written;
    // After a refused write the buffers behind it are not written either; only those at the
    // device count, and they play out.
    FillCount_ = written;
    UpdateOutstanding();
    if (written == 0) {
        ShutDevice();
        return false;
    }
    return true;
}

bool TAudioOut::SubmitSlot() {
    WAVEHDR* const header = Header_[NextSlot_];
    header->dwFlags = WHDR_PREPARED;
    const MMRESULT written = waveOutWrite(Device_, header, HeaderSize);
    if (written != MMSYSERR_NOERROR) {
        SetLastError(DeviceErrorText(written));
        WriteRefused_ = true;
        --FillCount_;
        UpdateOutstanding();
        FinishPlay();
        return false;
    }
    NextSlot_ = (NextSlot_ + 1) % BufferCount_;
    return true;
}

void TAudioOut::BufferDone(const TCallBackWinOut& Source) {
    // Returns of a device already closed (by AbortPlay) were counted by its reset.
    if (!IsOpen_ || &Source != Notifier_) return;
    ++ReturnCount_;
    UpdateOutstanding();
    Playing_ = Outstanding_ > 0;
    // With nothing left at the device it closes now; a refill would be cut off unplayed.
    if (Playing_ && FillSlot(NextSlot_, AlignedSize_)) SubmitSlot();
    if (!WriteRefused_) ++PlayedCount_;
    if (!Playing_) {
        Filling_ = false;
        ShutDevice();
    }
}

void TAudioOut::ShutDevice() {
    Playing_ = false;
    SetPaused(false);
    for (int slot = 0; slot < BufferCount_; ++slot) waveOutUnprepareHeader(Device_, Header_[slot], HeaderSize);
    MMRESULT closed = waveOutClose(Device_);
    if (closed != MMSYSERR_NOERROR && closed != MMSYSERR_INVALHANDLE) {
        // Buffers are still at the device: take them back, then close again.
        SetLastError(DeviceErrorText(closed));
        waveOutReset(Device_);
        ReturnCount_ = FillCount_;
        UpdateOutstanding();
        for (int slot = 0; slot < BufferCount_; ++slot) waveOutUnprepareHeader(Device_, Header_[slot], HeaderSize);
        closed = waveOutClose(Device_);
        if (closed != MMSYSERR_NOERROR) {
            SetLastError(DeviceErrorText(closed));
            // The device may still read the buffers: they are left to it, and the component is
            // done with it all the same, so OnStop follows as after a close.
            LeavePoolToDevice();
            if (Notifier_ != nullptr) {
                platform::PostMessage(Notifier_->Handle(), MM_WOM_CLOSE, static_cast<WPARAM>(Device_), 0);
            }
        }
    }
    IsOpen_ = false;
}

void TAudioOut::SetPaused(bool Value) {
    PausedFlag_ = Value;
    if (!Playing_) return;
    if (Value) {
        waveOutPause(Device_);
    } else {
        waveOutRestart(Device_);
    }
}

void TAudioOut::FinishPlay() {
    if (IsOpen_) Filling_ = false;
}

void TAudioOut::AbortPlay() {
    if (!IsOpen_) return;
    Playing_ = false;
    Filling_ = false;
    waveOutReset(Device_);
    // The reset gave every buffer back; their notifications, still queued, are dropped.
    ReturnCount_ = FillCount_;
    UpdateOutstanding();
    ShutDevice();
}

void TAudioOut::ReleaseFinishedNotifiers() {
    if (Notifier_ != nullptr && Notifier_->Finished()) Notifier_ = nullptr;
    std::erase_if(Notifiers_, [](const std::shared_ptr<TCallBackWinOut>& n) { return n->Finished(); });
}

}  // namespace tonkarel::audio
