// The stream format and the buffer pool: property limits, the format derived from them, the
// stored settings, and the pool's allocation and lock failures.

#include "AudioIO/TAudioIO.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/GlobalMemory.h"

namespace tonkarel::audio {
namespace {

using platform::GlobalFault;
using platform::GlobalSize;
using platform::ScopedGlobalFault;

// Every slot in use has a locked header whose lpData points at a locked buffer of the size read.
void ExpectPoolFits(const TAudioIO& audio) {
    for (int slot = 0; slot < audio.BufferCount(); ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        // A fatal assertion leaves this function at the first null, before the lines below would
        // dereference it, but the calling test goes on.
        ASSERT_NE(audio.Header(slot), nullptr);
        ASSERT_NE(audio.BufferData(slot), nullptr);
        EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(audio.Header(slot)->lpData), audio.BufferData(slot));
        // The block has the size that BufferSize reads, already cut to whole frames, and not the
        // size that was requested.
        EXPECT_EQ(GlobalSize(audio.BufferMem(slot)), static_cast<std::size_t>(audio.BufferSize()));
        EXPECT_GE(platform::GlobalLockCount(audio.BufferMem(slot)), 1u);
        EXPECT_GE(platform::GlobalLockCount(audio.HeaderMem(slot)), 1u);
    }
}

TEST(TAudioIO, StartsWithItsConstructorValuesAndAFullPool) {
    // Blocks are compared with the count at the start, so blocks that others hold do not matter.
    const std::size_t before = platform::GlobalBlocksAlive();
    {
        TAudioIO audio(nullptr);
        EXPECT_EQ(audio.BufferSize(), 8192);
        EXPECT_EQ(audio.RequestedSize(), 8192);
        EXPECT_EQ(audio.NumBuffers(), 4);
        EXPECT_EQ(audio.FrameRate(), 22050);
        EXPECT_FALSE(audio.Stereo());
        EXPECT_EQ(audio.Quantization(), 16);
        EXPECT_EQ(audio.WaveDevice(), 0xFFFFFFFFu);
        EXPECT_FALSE(audio.Playing());
        EXPECT_FALSE(audio.Filling());
        EXPECT_FALSE(audio.PausedFlag());
        EXPECT_EQ(audio.NextSlot(), 0);
        EXPECT_EQ(audio.FillCount() + audio.ReturnCount() + audio.Outstanding(), 0);
        EXPECT_EQ(audio.LastError(), "");
        EXPECT_FALSE(audio.OnStart);
        EXPECT_FALSE(audio.OnStop);

        const WAVEFORMATEX& f = audio.Format();
        // The unary plus hands over a promoted copy. EXPECT_EQ takes its arguments by reference,
        // and a field of a packed struct cannot be bound to one.
        EXPECT_EQ(+f.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(+f.nChannels, 1);
        EXPECT_EQ(+f.nBlockAlign, 2);
        // 22050 frames of 2 bytes each, 16-bit mono.
        EXPECT_EQ(+f.nAvgBytesPerSec, 44100u);
        EXPECT_EQ(+f.cbSize, 0);
        ExpectPoolFits(audio);
        // Headers are zeroed apart from lpData.
        EXPECT_EQ(audio.Header(0)->dwFlags, 0u);
        EXPECT_EQ(audio.Header(0)->dwBufferLength, 0u);
        // Four slots with a header block and a buffer block each make eight.
        EXPECT_EQ(platform::GlobalBlocksAlive(), before + 8);
    }
    EXPECT_EQ(platform::GlobalBlocksAlive(), before);
}

TEST(TAudioIO, StoredSettingsInTheirOrderGiveTheProgramsFormat) {
    TAudioIO audio(nullptr);
    audio.SetBufferSize(4098);  // still 16-bit mono: 4098 is whole frames
    EXPECT_EQ(audio.BufferSize(), 4098);
    audio.SetFrameRate(22025);
    // The frame shrinks from two bytes to one after the size was set. 4098 is whole frames either
    // way, so the size and the blocks stay valid without a new allocation.
    audio.SetQuantization(8);

    const WAVEFORMATEX& f = audio.Format();
    EXPECT_EQ(+f.wBitsPerSample, 8);
    EXPECT_EQ(+f.nChannels, 1);
    EXPECT_EQ(+f.nSamplesPerSec, 22025u);
    EXPECT_EQ(+f.nBlockAlign, 1);
    EXPECT_EQ(+f.nAvgBytesPerSec, 22025u);
    EXPECT_EQ(audio.BufferSize(), 4098);
    EXPECT_EQ(audio.NumBuffers(), 4);
    ExpectPoolFits(audio);
}

// One row: Write changes a fresh component, Read picks the value to look at, and Expected is what
// it must be then. The type long long holds both a negative frame rate and an unsigned format
// field without a change of sign.
struct TLimitCase {
    const char* Name;
    std::function<void(TAudioIO&)> Write;
    std::function<long long(const TAudioIO&)> Read;
    long long Expected;
};

class TAudioIOLimits : public ::testing::TestWithParam<TLimitCase> {};

TEST_P(TAudioIOLimits, WritersLimitAndRecompute) {
    TAudioIO audio(nullptr);
    GetParam().Write(audio);
    EXPECT_EQ(GetParam().Read(audio), GetParam().Expected);
    // The pool has to fit after each writer, also after those that leave the blocks as they were.
    ExpectPoolFits(audio);
}

// Readers shared by several rows. The stated return type widens the int to what Read returns.
const auto bufferSize = [](const TAudioIO& a) -> long long { return a.BufferSize(); };
const auto requested = [](const TAudioIO& a) -> long long { return a.RequestedSize(); };
const auto numBuffers = [](const TAudioIO& a) -> long long { return a.NumBuffers(); };
const auto quantization = [](const TAudioIO& a) -> long long { return a.Quantization(); };

// Sizes have a floor of 512, which also replaces the request, and are then cut to whole frames: at
// 16-bit mono 1001 becomes 1000. Buffer counts are held to 2 to 4, and a quantization of 12 or 24
// becomes 16 while 0 becomes 8. The frame rate is taken as given, even -7. Stereo doubles 44100
// bytes per second to 88200.
INSTANTIATE_TEST_SUITE_P(
    Properties, TAudioIOLimits,
    ::testing::Values(TLimitCase{"BufferSize100", [](TAudioIO& a) { a.SetBufferSize(100); }, bufferSize, 512},
                      TLimitCase{"BufferSize100Requested", [](TAudioIO& a) { a.SetBufferSize(100); }, requested, 512},
                      TLimitCase{"BufferSizeNegative", [](TAudioIO& a) { a.SetBufferSize(-5); }, bufferSize, 512},
                      TLimitCase{"BufferSize16BitStereo",
                                 [](TAudioIO& a) {
                                     // Stereo comes first, so the frame is four bytes when the
                                     // size is set: 4098 holds 1024 whole frames, which is 4096
                                     // bytes.
                                     a.SetStereo(true);
                                     a.SetBufferSize(4098);
                                 },
                                 bufferSize, 4096},
                      TLimitCase{"BufferSize16BitStereoKeepsRequest",
                                 [](TAudioIO& a) {
                                     // The same steps, read through the request: rounding changes
                                     // the size in use and leaves 4098 as what was asked for.
                                     a.SetStereo(true);
                                     a.SetBufferSize(4098);
                                 },
                                 requested, 4098},
                      TLimitCase{"BufferSize8BitMono",
                                 [](TAudioIO& a) {
                                     // A frame is one byte here, so no size needs rounding.
                                     a.SetQuantization(8);
                                     a.SetBufferSize(4098);
                                 },
                                 bufferSize, 4098},
                      TLimitCase{"BufferSizeReadsAlignedSize", [](TAudioIO& a) { a.SetBufferSize(1001); }, bufferSize,
                                 1000},
                      TLimitCase{"NumBuffers1", [](TAudioIO& a) { a.SetNumBuffers(1); }, numBuffers, 2},
                      TLimitCase{"NumBuffers9", [](TAudioIO& a) { a.SetNumBuffers(9); }, numBuffers, 4},
                      TLimitCase{"NumBuffersNegative", [](TAudioIO& a) { a.SetNumBuffers(-1); }, numBuffers, 2},
                      TLimitCase{"NumBuffers3", [](TAudioIO& a) { a.SetNumBuffers(3); }, numBuffers, 3},
                      TLimitCase{"Quantization0", [](TAudioIO& a) { a.SetQuantization(0); }, quantization, 8},
                      TLimitCase{"Quantization12", [](TAudioIO& a) { a.SetQuantization(12); }, quantization, 16},
                      TLimitCase{"Quantization24", [](TAudioIO& a) { a.SetQuantization(24); }, quantization, 16},
                      TLimitCase{"FrameRateUnchecked", [](TAudioIO& a) { a.SetFrameRate(-7); },
                                 [](const TAudioIO& a) -> long long { return a.FrameRate(); }, -7},
                      TLimitCase{"StereoDoublesBytesPerSecond", [](TAudioIO& a) { a.SetStereo(true); },
                                 [](const TAudioIO& a) -> long long { return a.Format().nAvgBytesPerSec; }, 88200}),
    [](const ::testing::TestParamInfo<TLimitCase>& info) { return std::string(info.param.Name); });

TEST(TAudioIO, OnlyTheBufferSizeWriterReallocates) {
    TAudioIO audio(nullptr);
    // The handle serves as the mark: as long as slot 0 has the same one, its block was not
    // replaced.
    const platform::HGLOBAL first = audio.BufferMem(0);
    audio.SetQuantization(8);
    audio.SetStereo(true);
    audio.SetNumBuffers(2);
    audio.SetFrameRate(8000);
    EXPECT_EQ(audio.BufferMem(0), first);
    // This call builds the pool from the settings changed above: slot 0 gets 1024 bytes, and slot
    // 2 gets nothing because only two buffers are asked for.
    audio.SetBufferSize(1024);
    EXPECT_EQ(GlobalSize(audio.BufferMem(0)), 1024u);
    EXPECT_EQ(audio.BufferMem(2), nullptr);  // two slots in use now
}

// A FrameRate equal to the declared default (22055) is left out of a stored description, so a
// component loaded from it starts at the constructor's 22050.
TEST(TAudioIO, DeclaredFrameRateDefaultIsNotStored) {
    TAudioIO source(nullptr);
    source.SetFrameRate(22055);
    source.SetBufferSize(4098);
    const auto stored = source.StoredProperties();
    for (const auto& [name, value] : stored) EXPECT_NE(name, "FrameRate");

    TAudioIO loaded(nullptr);
    loaded.LoadProperties(stored);
    // The value 22055 was never in the list, so the loaded component differs from its source by 5
    // frames per second.
    EXPECT_EQ(loaded.FrameRate(), 22050);
    EXPECT_EQ(loaded.BufferSize(), 4098);

    // 22025 differs from the declared default, so this time the rate is stored and survives the
    // round trip.
    source.SetFrameRate(22025);
    TAudioIO again(nullptr);
    again.LoadProperties(source.StoredProperties());
    EXPECT_EQ(again.FrameRate(), 22025);
}

// ---- Pool failures ----

struct TPoolFault {
    const char* Name;
    GlobalFault Kind;
    int Nth;  // counted from the component's first allocation or lock
    // A view and not a copy, so the text it refers to has to outlive the table of rows.
    std::string_view Text;
    // Whether the blocks of this kind are still there after the failure. A fault in one kind
    // leaves the other kind whole.
    bool HeadersHeld;
    bool BuffersHeld;
};

class TAudioIOPoolFaults : public ::testing::TestWithParam<TPoolFault> {};

TEST_P(TAudioIOPoolFaults, AtConstructionDropEveryBlockOfThatKind) {
    const TPoolFault& fault = GetParam();
    const std::size_t before = platform::GlobalBlocksAlive();
    {
        // Armed before the component exists, because the constructor itself allocates and locks
        // the pool.
        ScopedGlobalFault armed(fault.Kind, fault.Nth);
        TAudioIO audio(nullptr);
        EXPECT_EQ(audio.LastError(), fault.Text);
        // Goes over every slot there can be and not only those in use, so a block left behind in
        // any of them shows.
        for (int slot = 0; slot < TAudioIO::MaxSlots; ++slot) {
            EXPECT_EQ(audio.HeaderMem(slot) != nullptr, fault.HeadersHeld);
            EXPECT_EQ(audio.Header(slot) != nullptr, fault.HeadersHeld);
            EXPECT_EQ(audio.BufferMem(slot) != nullptr, fault.BuffersHeld);
            EXPECT_EQ(audio.BufferData(slot) != nullptr, fault.BuffersHeld);
        }
        // One kind is dropped and the other kept, so each row expects four blocks more than
        // before.
        EXPECT_EQ(platform::GlobalBlocksAlive(), before + (fault.HeadersHeld ? 4 : 0) + (fault.BuffersHeld ? 4 : 0));
    }
    EXPECT_EQ(platform::GlobalBlocksAlive(), before);
}

// The numbers follow the order of the pool's work: headers take allocations and locks 1 to 4,
// buffers 5 to 8. Lock 7 is therefore the third buffer's. The header rows still expect buffers,
// since a header failure does not stop the buffers from being allocated.
INSTANTIATE_TEST_SUITE_P(
    Construction, TAudioIOPoolFaults,
    ::testing::Values(TPoolFault{"FirstHeaderAlloc", GlobalFault::Alloc, 1, HeaderAllocError, false, true},
                      TPoolFault{"LastHeaderAlloc", GlobalFault::Alloc, 4, HeaderAllocError, false, true},
                      TPoolFault{"SecondHeaderLock", GlobalFault::Lock, 2, HeaderLockError, false, true},
                      TPoolFault{"FirstBufferAlloc", GlobalFault::Alloc, 5, BufferAllocError, true, false},
                      TPoolFault{"LastBufferAlloc", GlobalFault::Alloc, 8, BufferAllocError, true, false},
                      TPoolFault{"ThirdBufferLock", GlobalFault::Lock, 7, BufferLockError, true, false}),
    [](const ::testing::TestParamInfo<TPoolFault>& info) { return std::string(info.param.Name); });

TEST(TAudioIO, FailedReallocationLeavesNoBuffersAndItsText) {
    TAudioIO audio(nullptr);
    {
        // The count starts when the fault is armed, after construction. SetBufferSize locks
        // buffers only, so 3 is the third buffer here, where during construction it would be 7.
        ScopedGlobalFault armed(GlobalFault::Lock, 3);
        audio.SetBufferSize(4098);
    }
    EXPECT_EQ(audio.LastError(), BufferLockError);
    // Slots whose own lock had worked are emptied too: the buffers are held all together or not at
    // all.
    for (int slot = 0; slot < TAudioIO::MaxSlots; ++slot) EXPECT_EQ(audio.BufferMem(slot), nullptr);
    // The text stays after a later success.
    audio.SetBufferSize(2048);
    // LastError keeps the last failure, so it cannot tell whether the latest call worked. The pool
    // itself has to be looked at, as below.
    EXPECT_EQ(audio.LastError(), BufferLockError);
    ExpectPoolFits(audio);
}

// ---- The global memory stand-in ----

TEST(GlobalMemory, ZeroesOnlyOnRequestAndCountsLocks) {
    const platform::HGLOBAL zeroed = platform::GlobalAlloc(platform::GMEM_MOVEABLE | platform::GMEM_ZEROINIT, 64);
    const platform::HGLOBAL plain = platform::GlobalAlloc(platform::GMEM_MOVEABLE, 64);
    ASSERT_NE(zeroed, nullptr);
    ASSERT_NE(plain, nullptr);
    const auto* z = static_cast<const std::uint8_t*>(platform::GlobalLock(zeroed));
    const auto* p = static_cast<const std::uint8_t*>(platform::GlobalLock(plain));
    EXPECT_EQ(platform::GlobalLock(plain), p);  // a second lock, the same address
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(z[i], 0);
        // Memory that was not asked to be zeroed carries a visible pattern, so code that counts on
        // zeros without GMEM_ZEROINIT does not pass by luck.
        EXPECT_EQ(p[i], 0xCD);
    }
    // The block was locked twice. The first unlock leaves one lock and returns true; the second
    // leaves none and returns false, which here means unlocked and not failed.
    EXPECT_TRUE(platform::GlobalUnlock(plain));
    EXPECT_FALSE(platform::GlobalUnlock(plain));
    EXPECT_EQ(platform::GlobalLock(nullptr), nullptr);
    // GlobalFree returns null when it succeeds.
    EXPECT_EQ(platform::GlobalFree(zeroed), nullptr);
    EXPECT_EQ(platform::GlobalFree(plain), nullptr);
}

TEST(GlobalMemory, InjectedFaultHitsOnlyTheNthCall) {
    std::vector<bool> allocated;
    std::vector<platform::HGLOBAL> blocks;
    {
        // The fault fires once and is not sticky: calls 4 and 5 succeed while it is still in
        // scope.
        ScopedGlobalFault armed(GlobalFault::Alloc, 3);
        for (int i = 0; i < 5; ++i) {
            blocks.push_back(platform::GlobalAlloc(platform::GMEM_MOVEABLE, 8));
            allocated.push_back(blocks.back() != nullptr);
        }
    }
    EXPECT_EQ(allocated, (std::vector<bool>{true, true, false, true, true}));
    // The list has a null in third place from the refused call, and it is passed to GlobalFree
    // like the others.
    for (platform::HGLOBAL b : blocks) platform::GlobalFree(b);
}

}  // namespace
}  // namespace tonkarel::audio
