/*
 * Keeps the PCM format and a pool of locked global-memory blocks in step, ready for a playback
 * engine to hand to a device. The setters change the format or sizes and recompute the derived
 * fields, but only SetBufferSize also replaces the sample buffers. An engine therefore has to
 * check HasHeaders and BuffersFit before ResetHeaders points the headers at the buffers. Blocks
 * are freed with the component unless LeavePoolToDevice has given them up to a device. A table of
 * named properties drives both storing and loading, going through the same public getters and
 * setters.
 */
#include "AudioIO/TAudioIO.h"

#include <algorithm>
#include <vector>

namespace tonkarel::audio {
namespace {

using platform::GlobalAlloc;
using platform::GlobalFree;
using platform::GlobalLock;
using platform::GlobalUnlock;
using platform::HGLOBAL;

constexpr std::uint32_t HeaderMemFlags =
    platform::GMEM_MOVEABLE | platform::GMEM_ZEROINIT | platform::GMEM_DDESHARE;             // 0x2042
constexpr std::uint32_t BufferMemFlags = platform::GMEM_MOVEABLE | platform::GMEM_DDESHARE;  // 0x2002

// Unlock, free, clear the handle, clear the pointer.
template <typename Pointer>
void ReleaseSlot(HGLOBAL& Mem, Pointer& Data) {
    // The lock taken when the slot was filled is given back before the block is freed.
    GlobalUnlock(Mem);
    GlobalFree(Mem);
    Mem = nullptr;
    Data = nullptr;
}

// Blocks a device still holds after refusing to close: kept for the life of the process, since the
// device may read or write them at any time. The list itself is never destroyed either, so even
// code that runs after the static destructors (a leak check) still finds the blocks held.
std::vector<HGLOBAL>& BlocksLeftToDevices() {
    static std::vector<HGLOBAL>* const blocks = new std::vector<HGLOBAL>;
    return *blocks;
}

}  // namespace

// The blocks stay locked as they move to the list, so the addresses the device holds remain valid.
// Emptying the slots afterwards matters twice: the destructor can't free these blocks, and the
// Obtain methods overwrite handles without freeing what was there.
void TAudioIO::LeavePoolToDevice() {
    for (int slot = 0; slot < MaxSlots; ++slot) {
        for (auto* mem : {&HeaderMem_[slot], &BufferMem_[slot]}) {
            if (*mem != nullptr) BlocksLeftToDevices().push_back(*mem);
            *mem = nullptr;
        }
        Header_[slot] = nullptr;
        BufferData_[slot] = nullptr;
    }
    // Headers come first so that ObtainBuffers can point them at the new buffers. If either step
    // fails, the pool stays incomplete and LastError says why.
    if (ObtainHeaders()) ObtainBuffers();
}

TAudioIO::TAudioIO(TComponent* Owner) : TComponent(Owner) {
    BufferCount_ = DefaultNumBuffers;
    RequestedSize_ = DefaultBufferSize;
    Playing_ = false;
    PausedFlag_ = false;
    DeviceId_ = WAVE_MAPPER;
    Format_.wFormatTag = WAVE_FORMAT_PCM;
    Format_.wBitsPerSample = 16;
    Format_.nChannels = 1;
    Format_.nSamplesPerSec = InitialFrameRate;
    // Must precede ObtainBuffers: AlignedSize_ is still 0 until this runs, and it sets the size of
    // each buffer.
    RecalcFormat();
    BufferData_.fill(nullptr);
    // A failure leaves its text in LastError; playback refuses to start without a pool.
    ObtainHeaders();
    ObtainBuffers();
}

// Frees the blocks without asking whether a device still uses them, so a derived class has to
// close its device or call LeavePoolToDevice first.
TAudioIO::~TAudioIO() {
    DropBuffers();
    DropHeaders();
}

void TAudioIO::SetBufferSize(int Value) {
    if (IsOpen()) {
        SetLastError(BuffersInUseError);
        return;
    }
    // The unrounded request is kept, so a later format change can round it afresh. The old buffers
    // are freed before new ones are allocated, and a failure leaves none.
    RequestedSize_ = std::max(Value, MinBufferSize);
    RecalcFormat();
    DropBuffers();
    ObtainBuffers();
}

void TAudioIO::SetNumBuffers(int Value) {
    if (IsOpen()) {
        SetLastError(BuffersInUseError);
        return;
    }
    // Changes the count only, from 2 to 4, and allocates nothing. If the count rises past the
    // slots that have buffers, BuffersFit returns false.
    BufferCount_ = std::clamp(Value, MinBuffers, MaxSlots);
}

void TAudioIO::SetFrameRate(int Value) {
    Format_.nSamplesPerSec = static_cast<std::uint32_t>(Value);
    RecalcFormat();
}

void TAudioIO::SetStereo(bool Value) {
    if (IsOpen()) {
        SetLastError(FormatInUseError);
        return;
    }
    Format_.nChannels = Value ? 2 : 1;
    RecalcFormat();
}

void TAudioIO::SetQuantization(std::uint16_t Value) {
    if (IsOpen()) {
        SetLastError(FormatInUseError);
        return;
    }
    // Only 8 and 16 bits come out: 4 becomes 8, while 12 and 24 become 16.
    if (Value < 8) Value = 8;
    if (Value > 8) Value = 16;
    Format_.wBitsPerSample = Value;
    RecalcFormat();
}

// Clears both flags, whereas FinishPlay stops the filling and leaves Playing_ set, so buffers
// already handed over can play out.
void TAudioIO::AbortPlay() {
    Playing_ = false;
    Filling_ = false;
}

void TAudioIO::FinishPlay() { Filling_ = false; }

// Rounds the buffer down to whole frames. For 16-bit stereo a frame is 2 * 2 = 4 bytes, so a
// request of 1001 gives 1000; at 22050 frames a second that is 88200 bytes a second. The division
// needs at least 8 bits and one channel, which the constructor and setters ensure.
void TAudioIO::RecalcFormat() {
    Format_.nBlockAlign = static_cast<std::uint16_t>((Format_.wBitsPerSample / 8) * Format_.nChannels);
    Format_.nAvgBytesPerSec = Format_.nBlockAlign * Format_.nSamplesPerSec;
    AlignedSize_ = RequestedSize_ - RequestedSize_ % static_cast<std::int32_t>(Format_.nBlockAlign);
}

// Needs HasHeaders to be true, as the header pointers are followed unchecked. Wiping each header
// also clears its flags and loop fields, so this must not run while a device holds them.
bool TAudioIO::ResetHeaders() {
    RecalcFormat();
    for (int slot = 0; slot < BufferCount_; ++slot) {
        WAVEHDR& header = *Header_[slot];
        header = WAVEHDR{};
        header.lpData = reinterpret_cast<decltype(header.lpData)>(BufferData_[slot]);
        header.dwBufferLength = static_cast<decltype(header.dwBufferLength)>(AlignedSize_);
    }
    return true;
}

// Fills all four slots whatever BufferCount_ is, so the count can change without new headers. The
// slots must be empty on entry. One failure drops the whole set.
bool TAudioIO::ObtainHeaders() {
    for (int slot = 0; slot < MaxSlots; ++slot) {
        HeaderMem_[slot] = GlobalAlloc(HeaderMemFlags, sizeof(WAVEHDR));
        if (HeaderMem_[slot] == nullptr) {
            DropHeaders();
            SetLastError(HeaderAllocError);
            return false;
        }
        Header_[slot] = static_cast<WAVEHDR*>(GlobalLock(HeaderMem_[slot]));
        if (Header_[slot] == nullptr) {
            DropHeaders();
            SetLastError(HeaderLockError);
            return false;
        }
    }
    return true;
}

void TAudioIO::DropHeaders() {
    for (int slot = 0; slot < MaxSlots; ++slot) {
        if (HeaderMem_[slot] != nullptr) ReleaseSlot(HeaderMem_[slot], Header_[slot]);
    }
}

// Fills only the first BufferCount_ slots, which must be empty, with AlignedSize_ bytes each.
bool TAudioIO::ObtainBuffers() {
    for (int slot = 0; slot < BufferCount_; ++slot) {
        BufferMem_[slot] = GlobalAlloc(BufferMemFlags, static_cast<std::size_t>(AlignedSize_));
        if (BufferMem_[slot] == nullptr) {
            DropBuffers();
            SetLastError(BufferAllocError);
            return false;
        }
        BufferData_[slot] = static_cast<std::uint8_t*>(GlobalLock(BufferMem_[slot]));
        if (BufferData_[slot] == nullptr) {
            DropBuffers();
            SetLastError(BufferLockError);
            return false;
        }
        // Without headers there is nothing to point at the buffer; the open sets it anyway.
        if (Header_[slot] != nullptr) {
            Header_[slot]->lpData = reinterpret_cast<decltype(Header_[slot]->lpData)>(BufferData_[slot]);
        }
    }
    return true;
}

bool TAudioIO::DropBuffers() {
    bool freed = false;
    // Goes over all the slots, because the count may have been lowered since they were filled.
    for (int slot = 0; slot < MaxSlots; ++slot) {
        if (BufferMem_[slot] != nullptr) {
            ReleaseSlot(BufferMem_[slot], BufferData_[slot]);
            freed = true;
        }
    }
    return freed;
}

bool TAudioIO::HasHeaders() const {
    return std::all_of(Header_.begin(), Header_.begin() + BufferCount_,
                       [](const WAVEHDR* header) { return header != nullptr; });
}

// Catches buffers outgrown by a format change: 1000 bytes allocated for 16-bit stereo may be too
// few once 8-bit mono makes AlignedSize_ 1001. A larger block passes.
bool TAudioIO::BuffersFit() const {
    for (int slot = 0; slot < BufferCount_; ++slot) {
        if (BufferData_[slot] == nullptr ||
            platform::GlobalSize(BufferMem_[slot]) < static_cast<std::size_t>(AlignedSize_)) {
            return false;
        }
    }
    return true;
}

// ---- Stored description ----

namespace {

using Property = TAudioIO::TPublishedProperty;

// BufferSize stands before NumBuffers, so loading in this order allocates for the count in force
// before the new one is set.
constexpr Property Properties[] = {
    {"BufferSize", TAudioIO::DefaultBufferSize, [](const TAudioIO& c) -> std::int64_t { return c.BufferSize(); },
     [](TAudioIO& c, std::int64_t v) { c.SetBufferSize(static_cast<int>(v)); }},
    {"NumBuffers", TAudioIO::DefaultNumBuffers, [](const TAudioIO& c) -> std::int64_t { return c.NumBuffers(); },
     [](TAudioIO& c, std::int64_t v) { c.SetNumBuffers(static_cast<int>(v)); }},
    {"FrameRate", TAudioIO::DefaultFrameRate, [](const TAudioIO& c) -> std::int64_t { return c.FrameRate(); },
     [](TAudioIO& c, std::int64_t v) { c.SetFrameRate(static_cast<int>(v)); }},
    {"Stereo", TAudioIO::DefaultStereo, [](const TAudioIO& c) -> std::int64_t { return c.Stereo(); },
     [](TAudioIO& c, std::int64_t v) { c.SetStereo(v != 0); }},
    {"Quantization", TAudioIO::DefaultQuantization, [](const TAudioIO& c) -> std::int64_t { return c.Quantization(); },
     [](TAudioIO& c, std::int64_t v) { c.SetQuantization(static_cast<std::uint16_t>(v)); }},
    {"WaveDevice", TAudioIO::DefaultWaveDevice, [](const TAudioIO& c) -> std::int64_t { return c.WaveDevice(); },
     [](TAudioIO& c, std::int64_t v) { c.SetWaveDevice(static_cast<std::uint32_t>(v)); }},
};

}  // namespace

std::vector<std::pair<std::string_view, std::int64_t>> TAudioIO::StoredProperties() const {
    std::vector<std::pair<std::string_view, std::int64_t>> stored;
    for (const Property& property : Properties) {
        const std::int64_t value = property.Read(*this);
        // A new component already stores FrameRate, since its 22050 differs from the declared
        // 22055.
        if (value != property.DeclaredDefault) stored.emplace_back(property.Name, value);
    }
    return stored;
}

void TAudioIO::LoadProperties(std::span<const std::pair<std::string_view, std::int64_t>> Values) {
    for (const auto& [name, value] : Values) {
        const auto found = std::find_if(std::begin(Properties), std::end(Properties),
                                        [name = name](const Property& p) { return p.Name == name; });
        // Goes through the public setter, so limits and the refusal while open apply here too.
        // Properties not named keep their present value.
        if (found != std::end(Properties)) found->Write(*this, value);
    }
}

}  // namespace tonkarel::audio
