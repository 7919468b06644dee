// The playback engine on the simulated device, with the message loop pumped by hand.

#include "AudioIO/TAudioOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioOutHarness.h"
#include "platform/GlobalMemory.h"

namespace tonkarel::audio {
namespace {

using testing::Concat;
using testing::TAudioOutHarness;
using testing::Times;
using Strings = std::vector<std::string>;

const Strings Started{"OnStart"};
const Strings StartedStopped{"OnStart", "OnStop"};

// The bytes the harness's fill handler writes for its n-th fill.
std::vector<std::uint8_t> FillBytes(int n, int size = 4098) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n + i);
    return bytes;
}

TEST(TAudioOut, PlayOpensPreparesFillsAndWritesInThatOrder) {
    TAudioOutHarness h;
    ASSERT_TRUE(h.Play());
    EXPECT_EQ(h.TakeTrace(),
              Concat({{"waveOutOpen"}, Times(4, "waveOutPrepareHeader"), Times(4, "fill"), Times(4, "waveOutWrite")}));

    const auto& calls = h.Sim.Calls();
    const TSimulatedWaveOut::TCall& open = calls[0];
    EXPECT_EQ(open.DeviceId, WAVE_MAPPER);
    EXPECT_EQ(open.Flags, 0x10002u);
    EXPECT_EQ(open.Instance, 0u);
    ASSERT_NE(h.Audio->Notifier(), nullptr);
    EXPECT_EQ(open.Callback, h.Audio->Notifier()->Handle());
    EXPECT_EQ(+open.Format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(+open.Format.nChannels, 1);
    EXPECT_EQ(+open.Format.nSamplesPerSec, 22025u);
    EXPECT_EQ(+open.Format.nAvgBytesPerSec, 22025u);
    EXPECT_EQ(+open.Format.nBlockAlign, 1);
    EXPECT_EQ(+open.Format.wBitsPerSample, 8);
    for (int slot = 0; slot < 4; ++slot) {
        const auto& prepare = calls[1 + slot];
        const auto& write = calls[5 + slot];
        EXPECT_EQ(prepare.Header, h.Audio->Header(slot));
        EXPECT_EQ(prepare.HeaderSize, sizeof(WAVEHDR));
        EXPECT_EQ(write.Header, h.Audio->Header(slot));
        EXPECT_EQ(write.HeaderSize, sizeof(WAVEHDR));
        EXPECT_EQ(write.BufferLength, 4098u);
        EXPECT_EQ(h.Sim.Writes()[slot], FillBytes(slot + 1));
    }
    EXPECT_TRUE(h.Audio->IsOpen());
    EXPECT_TRUE(h.Audio->Playing());
    EXPECT_TRUE(h.Audio->Filling());
    EXPECT_EQ(h.Audio->FillCount(), 4);
    EXPECT_EQ(h.Audio->Outstanding(), 4);
    EXPECT_EQ(h.Audio->NextSlot(), 0);

    // OnStart comes from the loop, never from inside Play.
    EXPECT_TRUE(h.Events().empty());
    h.Pump();
    EXPECT_EQ(h.Events(), Started);
}

TEST(TAudioOut, RingRefillsEachReturnedBufferInTurn) {
    TAudioOutHarness h;
    ASSERT_TRUE(h.Play());
    h.Pump();
    std::vector<int> outstandingDuringFill;
    h.Accept = [&](int) {
        outstandingDuringFill.push_back(h.Audio->Outstanding());
        return true;
    };
    for (int cycle = 0; cycle < 9; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const WAVEHDR* returned = h.Sim.Queue().front();
        ASSERT_EQ(h.Deliver(), 1u);
        EXPECT_EQ(h.Audio->Outstanding(), 4);
        EXPECT_EQ(h.Sim.Queue().back(), returned);  // the slot that came back goes out again
        EXPECT_EQ(h.Sim.Calls().back().Header, h.Audio->Header(cycle % 4));
        EXPECT_EQ(h.Audio->NextSlot(), (cycle + 1) % 4);
        EXPECT_EQ(h.Sim.Writes().back(), FillBytes(5 + cycle));
    }
    EXPECT_EQ(outstandingDuringFill, std::vector<int>(9, 3));
    EXPECT_EQ(h.Audio->FillCount(), 13);
    EXPECT_EQ(h.Audio->ReturnCount(), 9);
    EXPECT_EQ(h.Audio->PlayedCount(), 9);
}

TEST(TAudioOut, FinishPlayDrainsTheRingThenClosesAndStops) {
    TAudioOutHarness h;
    ASSERT_TRUE(h.Play());
    h.Pump();
    h.TakeTrace();
    h.Audio->FinishPlay();
    EXPECT_FALSE(h.Audio->Filling());
    EXPECT_TRUE(h.Audio->Playing());
    for (int returned = 1; returned <= 3; ++returned) {
        h.Deliver();
        EXPECT_TRUE(h.Audio->IsOpen());
        EXPECT_EQ(h.Audio->Outstanding(), 4 - returned);
    }
    h.Deliver();
    EXPECT_EQ(h.TakeTrace(), Concat({Times(4, "waveOutUnprepareHeader"), {"waveOutClose", "OnStop"}}));
    EXPECT_FALSE(h.Audio->IsOpen());
    EXPECT_FALSE(h.Audio->Playing());
    EXPECT_EQ(h.Audio->Outstanding(), 0);
    EXPECT_TRUE(h.Sim.IsClosed());
}

TEST(TAudioOut, PausedBeforePlayHoldsTheDeviceBeforeAnyWrite) {
    TAudioOutHarness h;
    h.Audio->SetPaused(true);
    EXPECT_EQ(h.Sim.Calls().size(), 0u);  // not playing: only the flag
    ASSERT_TRUE(h.Play());
    EXPECT_EQ(h.TakeTrace(), Concat({{"waveOutOpen"},
                                     Times(4, "waveOutPrepareHeader"),
                                     Times(4, "fill"),
                                     {"waveOutPause"},
                                     Times(4, "waveOutWrite")}));
    EXPECT_TRUE(h.Sim.IsPaused());
    EXPECT_EQ(h.Deliver(), 0u);  // nothing is played while paused
    EXPECT_EQ(h.TakeTrace(), Started);

    h.Audio->SetPaused(false);
    EXPECT_EQ(h.TakeTrace(), Strings{"waveOutRestart"});
    EXPECT_EQ(h.Deliver(), 1u);
    EXPECT_EQ(h.Audio->Outstanding(), 4);
}

TEST(TAudioOut, PausedWhileStreamingHoldsAtOnceAndReadsFalseAfterClose) {
    TAudioOutHarness h;
    ASSERT_TRUE(h.Play());
    h.Pump();
    h.TakeTrace();
    h.Audio->SetPaused(true);
    EXPECT_EQ(h.TakeTrace(), Strings{"waveOutPause"});
    EXPECT_TRUE(h.Audio->Paused());
    EXPECT_TRUE(h.Sim.IsPaused());
    h.Audio->AbortPlay();
    EXPECT_FALSE(h.Audio->Paused());
}

// AbortPlay closes at once. The done notifications of the reset, and one delivered before the
// abort, arrive afterwards: they are dropped, with no refill and no second unprepare or close.
TEST(TAudioOut, AbortPlayClosesAtOnceAndDropsTheLateNotifications) {
    TAudioOutHarness h;
    ASSERT_TRUE(h.Play());
    h.Pump();
    h.Sim.DeliverDone(1);  // not yet pumped
    h.TakeTrace();
    h.Audio->AbortPlay();
    EXPECT_EQ(h.TakeTrace(), Concat({{"waveOutReset"}, Times(4, "waveOutUnprepareHeader"), {"waveOutClose"}}));
    EXPECT_FALSE(h.Audio->IsOpen());
    EXPECT_FALSE(h.Audio->Playing());
    EXPECT_FALSE(h.Audio->Filling());
    EXPECT_EQ(h.Audio->Outstanding(), 0);
    EXPECT_EQ(h.Audio->PlayedCount(), 0) << "buffers a reset gives back were not played";

    h.Pump();
    EXPECT_EQ(h.TakeTrace(), Strings{"OnStop"});
    EXPECT_FALSE(h.Audio->Playing());
    EXPECT_EQ(h.Audio->Outstanding(), 0);

    // Aborting a closed component does nothing.
    h.Audio->AbortPlay();
    h.Audio->FinishPlay();
    EXPECT_TRUE(h.TakeTrace().empty());
}

// ---- Refusals ----

TEST(TAudioOut, HandlerSetsTheLengthWritten) {
    TAudioOutHarness h;
    int fill = 0;
    h.Audio->OnFillBuffer = [&](std::uint8_t*, std::int32_t& size) {
        size = ++fill == 2 ? 100 : size + 7;
        return true;
    };
    ASSERT_TRUE(h.Play());
    EXPECT_EQ(h.Sim.Calls()[6].BufferLength, 100u);
    EXPECT_EQ(h.Sim.Calls()[5].BufferLength, 4098u);
    h.Audio->AbortPlay();
}

// ---- A ring that runs dry, exceptions from the fill handler ----

// Refills refused until the ring is empty, then accepted: the return that empties the ring
// closes the device without a refill, so nothing is queued behind the close.
TEST(TAudioOut, ReturnThatEmptiesTheRingClosesWithoutRefilling) {
    TAudioOutHarness h;
    h.Accept = [](int fill) { return fill <= 4 || fill > 7; };
    ASSERT_TRUE(h.Play());
    h.Pump();
    EXPECT_EQ(h.Deliver(3), 3u);
    EXPECT_EQ(h.Fills, 7);
    h.Deliver();
    EXPECT_EQ(h.Fills, 7);
    EXPECT_TRUE(h.Sim.IsClosed());
    EXPECT_EQ(h.Sim.Calls().back().Result, MMSYSERR_NOERROR);
    EXPECT_EQ(h.Events(), StartedStopped);
}

TEST(TAudioOut, ExceptionWhilePrimingPassesToTheCallerWithTheDeviceClosed) {
    TAudioOutHarness h;
    h.Accept = [](int fill) -> bool {
        if (fill == 3) throw std::runtime_error("fill failed");
        return true;
    };
    EXPECT_THROW(h.Play(), std::runtime_error);
    EXPECT_FALSE(h.Audio->IsOpen());
    EXPECT_EQ(h.Audio->FillCount(), 0);
    EXPECT_EQ(h.Audio->Outstanding(), 0);
    EXPECT_EQ(h.Sim.CountOf("waveOutWrite"), 0u);
    EXPECT_TRUE(h.Sim.IsClosed());
    h.Pump();
    EXPECT_EQ(h.Events(), StartedStopped);
    h.Accept = [](int) { return true; };
    EXPECT_TRUE(h.Play());
    h.Audio->AbortPlay();
}

TEST(TAudioOut, ExceptionDuringARefillGoesToTheErrorHandlerAndTheRingRunsOn) {
    TAudioOutHarness h;
    std::vector<std::string> reported;
    platform::SetDefaultErrorHandler([&](std::string_view text) { reported.emplace_back(text); });
    h.Accept = [](int fill) -> bool {
        if (fill == 5) throw std::runtime_error("refill failed");
        return true;
    };
    ASSERT_TRUE(h.Play());
    h.Pump();
    h.Deliver();
    platform::SetDefaultErrorHandler({});
    EXPECT_EQ(reported, Strings{"refill failed"});
    EXPECT_EQ(h.Audio->FillCount(), 4);
    EXPECT_EQ(h.Audio->Outstanding(), 3);
    EXPECT_EQ(h.Sim.Queue().size(), 3u);
    // The ring runs one short from here; it still finishes cleanly.
    h.Deliver();
    EXPECT_EQ(h.Sim.Queue().size(), 3u);
    h.Audio->FinishPlay();
    h.Drain();
    EXPECT_FALSE(h.Audio->IsOpen());
    EXPECT_EQ(h.Events(), StartedStopped);
}

// ---- Buffers and windows ----

TEST(TAudioOut, DestroyingWithAnOpenDeviceStopsAndClosesItBeforeTheBuffersGo) {
    TAudioOutHarness h;
    ASSERT_TRUE(h.Play());
    h.Pump();
    h.TakeTrace();
    int freedWhileHeld = 0;
    int freed = 0;
    platform::SetGlobalFreeHook([&](const void*, std::size_t) {
        ++freed;
        if (h.Sim.OpenDevices() != 0 || !h.Sim.Queue().empty()) ++freedWhileHeld;
    });
    h.Audio.reset();
    platform::SetGlobalFreeHook({});
    EXPECT_EQ(freed, 8);
    EXPECT_EQ(freedWhileHeld, 0);
    EXPECT_EQ(h.TakeTrace(), Concat({{"waveOutReset"}, Times(4, "waveOutUnprepareHeader"), {"waveOutClose"}}));
    EXPECT_EQ(h.Sim.CountOf("waveOutClose"), 1u);
    // The notifications of the reset and the close went with the window.
    EXPECT_EQ(platform::DispatchPendingMessages(), 0u);
}

TEST(TAudioOut, WritersThatWouldChangeTheHeldBuffersAreRefusedWhileOpen) {
    TAudioOutHarness h;
    ASSERT_TRUE(h.Play());
    const platform::HGLOBAL held = h.Audio->BufferMem(0);
    h.Audio->SetBufferSize(1024);
    EXPECT_EQ(h.Audio->LastError(), BuffersInUseError);
    EXPECT_EQ(h.Audio->BufferMem(0), held);
    EXPECT_EQ(h.Audio->BufferSize(), 4098);
    h.Audio->SetNumBuffers(2);
    EXPECT_EQ(h.Audio->NumBuffers(), 4);
    h.Audio->SetStereo(true);
    EXPECT_EQ(h.Audio->LastError(), FormatInUseError);
    h.Audio->SetQuantization(16);
    EXPECT_EQ(+h.Audio->Format().nBlockAlign, 1);

    h.Audio->AbortPlay();
    h.Audio->SetBufferSize(1024);
    EXPECT_EQ(h.Audio->BufferSize(), 1024);
}

// One window per Play, released once its close has been handled; Play from inside OnStop is safe
// (its own window is released by that Play while its handler still runs).
TEST(TAudioOut, NotificationWindowsDoNotPileUp) {
    TAudioOutHarness h;
    std::vector<platform::HWND> windows;
    h.Audio->OnStart = [&](platform::TObject* sender) {
        h.Note("OnStart");
        auto* window = dynamic_cast<TCallBackWinOut*>(sender);
        ASSERT_NE(window, nullptr);
        windows.push_back(window->Handle());
        EXPECT_LE(h.Audio->NotifierCount(), 2u);
    };
    int restarts = 0;
    h.Audio->OnStop = [&](platform::TObject*) {
        h.Note("OnStop");
        if (restarts++ < 3) {
            ASSERT_TRUE(h.Play());
            h.Audio->FinishPlay();
        }
    };
    ASSERT_TRUE(h.Play());
    h.Audio->FinishPlay();
    h.Pump();
    h.Drain();
    EXPECT_FALSE(h.Audio->IsOpen());
    EXPECT_EQ(windows.size(), 4u);
    EXPECT_EQ(h.Events(), Concat({StartedStopped, StartedStopped, StartedStopped, StartedStopped}));
    ASSERT_TRUE(h.Play());
    EXPECT_EQ(h.Audio->NotifierCount(), 1u);
    for (platform::HWND w : windows) EXPECT_FALSE(platform::IsWindow(w));
    h.Audio->AbortPlay();
}

// A notification reaches the component only while the caller's reference names it.
TEST(TAudioOut, NotificationsNeedTheCallersReference) {
    TAudioOutHarness h;
    ASSERT_TRUE(h.Play());
    h.AudMain = nullptr;
    h.Deliver();
    EXPECT_TRUE(h.Events().empty());
    EXPECT_EQ(h.Audio->ReturnCount(), 0);
    h.AudMain = h.Audio.get();
    h.Deliver();
    EXPECT_EQ(h.Audio->ReturnCount(), 1);
    h.Audio->AbortPlay();
}

TEST(TAudioOut, HeadersLostAtConstructionRefusePlayWithTheirText) {
    TSimulatedWaveOut sim;
    std::unique_ptr<TAudioOut> audio;
    {
        platform::ScopedGlobalFault armed(platform::GlobalFault::Alloc, 2);
        audio = std::make_unique<TAudioOut>(nullptr);
    }
    audio->OnFillBuffer = [](std::uint8_t*, std::int32_t&) { return true; };
    TAudioOut* ref = audio.get();
    EXPECT_FALSE(audio->Play(&ref));
    EXPECT_EQ(audio->LastError(), HeaderAllocError);
    EXPECT_TRUE(sim.Calls().empty());
}

// Buffers lost to a failed reallocation, or too few for a raised NumBuffers, are obtained anew.
TEST(TAudioOut, PlayObtainsMissingBuffersFirst) {
    TAudioOutHarness h;
    h.Audio->SetNumBuffers(2);
    h.Audio->SetBufferSize(4098);  // two buffers now
    h.Audio->SetNumBuffers(4);
    ASSERT_TRUE(h.Play());
    EXPECT_EQ(h.Sim.CountOf("waveOutWrite"), 4u);
    h.Audio->AbortPlay();

    {
        platform::ScopedGlobalFault armed(platform::GlobalFault::Alloc, 1);
        h.Audio->SetBufferSize(4098);
    }
    EXPECT_EQ(h.Audio->BufferMem(0), nullptr);
    ASSERT_TRUE(h.Play());
    EXPECT_EQ(h.Sim.CountOf("waveOutWrite"), 8u);
    h.Audio->AbortPlay();
}

TEST(DeviceErrorText, IsTheWaveOutTextUpToItsEnd) {
    EXPECT_EQ(DeviceErrorText(MMSYSERR_ALLOCATED), WaveOutErrorText(MMSYSERR_ALLOCATED));
    EXPECT_FALSE(DeviceErrorText(MMSYSERR_ALLOCATED).empty());
    EXPECT_LT(DeviceErrorText(MMSYSERR_ALLOCATED).size(), MAXERRORLENGTH);
}

}  // namespace
}  // namespace tonkarel::audio
