#pragma once
// TAudioIO: everything an audio stream needs before a device is involved. It holds the PCM format,
// the size and number of the buffers, a pool of four wave headers and four sample buffers in
// movable global memory, the counters and flags the playback engine keeps, the text of the last
// failure and the start and stop events. It raises nothing: operations that can fail return false
// and leave a text in LastError, which is never cleared.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AudioIO/WaveOut.h"
#include "platform/Component.h"
#include "platform/GlobalMemory.h"

namespace tonkarel::audio {

using TNotifyEvent = std::function<void(platform::TObject* Sender)>;

inline constexpr std::string_view HeaderAllocError = "Error allocating wave header memory";
inline constexpr std::string_view HeaderLockError = "Could not lock header memory for recording";
inline constexpr std::string_view BufferAllocError = "Error allocating wave buffer memory";
inline constexpr std::string_view BufferLockError = "Error Locking wave buffer memory";
inline constexpr std::string_view BuffersInUseError = "Cannot change the wave buffers while the output device is open";
inline constexpr std::string_view FormatInUseError = "Cannot change the wave format while the output device is open";

class TAudioIO : public platform::TComponent {
public:
    static constexpr int MaxSlots = 4;
    static constexpr int MinBufferSize = 512;
    static constexpr int MinBuffers = 2;

    // Declared defaults: a value equal to one of these is left out of a stored description.
    static constexpr int DefaultBufferSize = 8192;
    static constexpr int DefaultNumBuffers = 4;
    static constexpr int DefaultFrameRate = 22055;  // not the rate the constructor sets
    static constexpr bool DefaultStereo = false;
    static constexpr std::uint16_t DefaultQuantization = 16;
    static constexpr std::uint32_t DefaultWaveDevice = WAVE_MAPPER;

    // What the constructor sets.
    static constexpr int InitialFrameRate = 22050;

    explicit TAudioIO(TComponent* Owner);
    ~TAudioIO() override;

    // Published properties.
    int BufferSize() const { return AlignedSize_; }
    void SetBufferSize(int Value);
    int NumBuffers() const { return BufferCount_; }
    void SetNumBuffers(int Value);
    int FrameRate() const { return static_cast<int>(Format_.nSamplesPerSec); }
    void SetFrameRate(int Value);
    bool Stereo() const { return Format_.nChannels == 2; }
    void SetStereo(bool Value);
    std::uint16_t Quantization() const { return Format_.wBitsPerSample; }
    void SetQuantization(std::uint16_t Value);
    std::uint32_t WaveDevice() const { return DeviceId_; }
    void SetWaveDevice(std::uint32_t Value) { DeviceId_ = Value; }

    TNotifyEvent OnStart;
    TNotifyEvent OnStop;

    const std::string& LastError() const { return LastError_; }

    virtual void AbortPlay();
    virtual void FinishPlay();

    // Whether a device holds the pool; the pool and the format stay fixed while it does.
    virtual bool IsOpen() const { return false; }

    // Read-only view of the stream's state.
    int AlignedSize() const { return AlignedSize_; }
    int RequestedSize() const { return RequestedSize_; }
    int BufferCount() const { return BufferCount_; }
    bool PausedFlag() const { return PausedFlag_; }
    const WAVEFORMATEX& Format() const { return Format_; }
    std::uint32_t DeviceId() const { return DeviceId_; }
    platform::HGLOBAL HeaderMem(int Slot) const { return HeaderMem_.at(Slot); }
    const WAVEHDR* Header(int Slot) const { return Header_.at(Slot); }
    const std::uint8_t* BufferData(int Slot) const { return BufferData_.at(Slot); }
    platform::HGLOBAL BufferMem(int Slot) const { return BufferMem_.at(Slot); }
    int NextSlot() const { return NextSlot_; }
    bool Filling() const { return Filling_; }
    bool Playing() const { return Playing_; }
    int FillCount() const { return FillCount_; }
    int Outstanding() const { return Outstanding_; }
    int ReturnCount() const { return ReturnCount_; }

    // The published properties as data, in declaration order, for storing and loading a
    // component's description.
    struct TPublishedProperty {
        std::string_view Name;
        std::int64_t DeclaredDefault;
        std::int64_t (*Read)(const TAudioIO&);
        void (*Write)(TAudioIO&, std::int64_t);
    };

    // The properties a stored description holds: those that differ from their declared default.
    std::vector<std::pair<std::string_view, std::int64_t>> StoredProperties() const;
    // Writes the given properties in the order given; unknown names are skipped.
    void LoadProperties(std::span<const std::pair<std::string_view, std::int64_t>> Values);

protected:
    void RecalcFormat();
    bool ResetHeaders();
    bool ObtainHeaders();
    void DropHeaders();
    bool ObtainBuffers();
    bool DropBuffers();

    // Leaves the headers and buffers to a device that would not give them back: they are never
    // freed, and a fresh pool takes their place.
    void LeavePoolToDevice();

    // Every slot in use has a locked header and a locked buffer of at least AlignedSize bytes.
    bool HasHeaders() const;
    bool BuffersFit() const;

    void SetLastError(std::string_view Text) { LastError_ = Text; }
    void UpdateOutstanding() { Outstanding_ = FillCount_ - ReturnCount_; }

    std::int32_t AlignedSize_ = 0;
    std::int32_t RequestedSize_ = 0;
    std::int32_t BufferCount_ = 0;
    bool PausedFlag_ = false;
    WAVEFORMATEX Format_{};
    std::uint32_t DeviceId_ = 0;
    std::array<platform::HGLOBAL, MaxSlots> HeaderMem_{};
    std::array<WAVEHDR*, MaxSlots> Header_{};
    std::array<std::uint8_t*, MaxSlots> BufferData_{};
    std::array<platform::HGLOBAL, MaxSlots> BufferMem_{};
    std::int32_t NextSlot_ = 0;
    bool Filling_ = false;
    std::string LastError_;
    bool Playing_ = false;
    std::int32_t FillCount_ = 0;
    std::int32_t Outstanding_ = 0;
    std::int32_t ReturnCount_ = 0;
};

}  // namespace tonkarel::audio
