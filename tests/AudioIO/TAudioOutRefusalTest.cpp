// The playback engine on the simulated device when the device refuses or fails: every refusal
// path ends with the device closed and the component ready again, with the text of the failure.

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

using testing::TAudioOutHarness;
using Strings = std::vector<std::string>;

// What the component's events are when a refused play ends (a name of its own: the file may be
// compiled together with the other component tests).
const Strings RefusedStartedStopped{"OnStart", "OnStop"};

struct TRefusalCase {
    const char* Name;
    const char* Operation;  // refused device call, or nullptr
    unsigned Nth;           // which call of it
    int RefuseFillsFrom;    // the fill handler refuses from this fill on (0: never)
    bool Plays;             // Play's result
    const char* Text;       // LastError afterwards; nullptr: the device's text for the code
    int Written;            // buffers the device plays before it closes
    int Played;             // of them, counted as played: none from the first refused write on
    Strings Events;         // after the device has closed and the loop has run
};

constexpr MMRESULT RefusedCode = MMSYSERR_NOMEM;

class TAudioOutRefusals : public ::testing::TestWithParam<TRefusalCase> {};

// Each path ends with the device closed by itself (no FinishPlay, no AbortPlay), every written
// buffer back, the counts matching what the device held at every step, and the component ready
// to play again.
TEST_P(TAudioOutRefusals, EndClosedWithTheirText) {
    const TRefusalCase& c = GetParam();
    TAudioOutHarness h;
    if (c.Operation != nullptr) h.Sim.Refuse(c.Operation, RefusedCode, c.Nth);
    if (c.RefuseFillsFrom > 0) h.Accept = [&](int fill) { return fill < c.RefuseFillsFrom; };

    EXPECT_EQ(h.Play(), c.Plays);
    const std::string text = c.Text == nullptr ? DeviceErrorText(RefusedCode) : std::string(c.Text);
    h.Pump();
    for (int step = 0; step < 16 && h.Audio->IsOpen(); ++step) {
        EXPECT_EQ(h.Audio->Outstanding(), static_cast<int>(h.Sim.Queue().size()));
        EXPECT_EQ(h.Deliver(), 1u);
    }
    EXPECT_FALSE(h.Audio->IsOpen());
    EXPECT_EQ(h.Audio->Outstanding(), 0);
    EXPECT_EQ(h.Sim.OpenDevices(), 0u);
    EXPECT_EQ(static_cast<int>(h.Sim.Writes().size()), c.Written);
    EXPECT_EQ(h.Audio->PlayedCount(), c.Played);
    EXPECT_EQ(h.Events(), c.Events);
    EXPECT_EQ(h.Sim.CountOf("waveOutClose"), c.Events.empty() ? 0u : 1u);
    EXPECT_EQ(h.Audio->LastError(), text);  // never cleared

    h.Sim.ClearRefusals();
    h.Accept = [](int) { return true; };
    EXPECT_TRUE(h.Play());
    h.Audio->AbortPlay();
}

INSTANTIATE_TEST_SUITE_P(
    PlaybackEngine, TAudioOutRefusals,
    ::testing::Values(
        TRefusalCase{"Open", "waveOutOpen", 1, 0, false, nullptr, 0, 0, {}},
        TRefusalCase{"Prepare", "waveOutPrepareHeader", 3, 0, false, nullptr, 0, 0, RefusedStartedStopped},
        TRefusalCase{"FirstFill", nullptr, 0, 1, false, NoFilledBufferError.data(), 0, 0, RefusedStartedStopped},
        TRefusalCase{"FirstWrite", "waveOutWrite", 1, 0, false, nullptr, 0, 0, RefusedStartedStopped},
        // The refused buffer, and those behind it, are not counted: the two written drain.
        TRefusalCase{"LaterWrite", "waveOutWrite", 3, 0, true, nullptr, 2, 0, RefusedStartedStopped},
        // A refill whose write is refused: the three still out drain.
        TRefusalCase{"RefillWrite", "waveOutWrite", 5, 0, true, nullptr, 4, 0, RefusedStartedStopped},
        // The two returns whose refills went out count; the one refused and those after do not.
        TRefusalCase{"LaterRefillWrite", "waveOutWrite", 7, 0, true, nullptr, 6, 2, RefusedStartedStopped},
        // Priming stops at the first refused fill; only the filled buffers are written.
        TRefusalCase{"PrimingFill", nullptr, 0, 3, true, "", 2, 2, RefusedStartedStopped},
        // Every refill refused: the ring runs dry and the last return closes the device.
        TRefusalCase{"Refill", nullptr, 0, 5, true, "", 4, 4, RefusedStartedStopped}),
    [](const ::testing::TestParamInfo<TRefusalCase>& info) { return std::string(info.param.Name); });

TEST(TAudioOut, PlayOnAnOpenDeviceChangesNothing) {
    TAudioOutHarness h;
    ASSERT_TRUE(h.Play());
    h.TakeTrace();
    const TCallBackWinOut* notifier = h.Audio->Notifier();
    EXPECT_FALSE(h.Play());
    EXPECT_EQ(h.Audio->LastError(), "Wave output device is already open");
    EXPECT_TRUE(h.TakeTrace().empty());
    EXPECT_EQ(h.Audio->Notifier(), notifier);
    EXPECT_EQ(h.Audio->Outstanding(), 4);
}

TEST(TAudioOut, RefusedOpenRaisesNoEventAndItsWindowGoesAtTheNextPlay) {
    TAudioOutHarness h;
    h.Sim.Refuse("waveOutOpen", MMSYSERR_BADDEVICEID);
    EXPECT_FALSE(h.Play());
    const platform::HWND refused = h.Audio->Notifier()->Handle();
    h.Pump();
    EXPECT_TRUE(h.Events().empty());
    ASSERT_TRUE(h.Play());
    EXPECT_FALSE(platform::IsWindow(refused));
    EXPECT_EQ(h.Audio->NotifierCount(), 1u);
}

// A Play that failed after the open leaves its open and close notifications queued; a second Play
// before the loop runs must not see them: only its own open raises OnStart, and it stays open.
TEST(TAudioOut, StaleOpenAndCloseOfAFailedPlayReachNoEventOfTheNext) {
    TAudioOutHarness h;
    h.Sim.Refuse("waveOutPrepareHeader", MMSYSERR_NOMEM);
    EXPECT_FALSE(h.Play());
    ASSERT_TRUE(h.Play());
    h.Pump();
    EXPECT_EQ(h.Events(), std::vector<std::string>{"OnStart"});
    EXPECT_TRUE(h.Audio->IsOpen());
    h.Audio->AbortPlay();
    h.Pump();
    EXPECT_EQ(h.Events(), (std::vector<std::string>{"OnStart", "OnStop"}));
}

// A close refused while buffers are still at the device: the component takes them back with a
// reset and closes again; the text stays in LastError and OnStop follows as for any close.
TEST(TAudioOut, RefusedCloseResetsClosesAgainAndKeepsItsText) {
    TAudioOutHarness h;
    ASSERT_TRUE(h.Play());
    h.Sim.Refuse("waveOutClose", WAVERR_STILLPLAYING);
    h.Audio->FinishPlay();
    h.Drain();
    EXPECT_FALSE(h.Audio->IsOpen());
    EXPECT_EQ(h.Sim.OpenDevices(), 0u);
    EXPECT_EQ(h.Sim.CountOf("waveOutClose"), 2u);
    EXPECT_EQ(h.Sim.CountOf("waveOutReset"), 1u);
    EXPECT_EQ(h.Audio->LastError(), DeviceErrorText(WAVERR_STILLPLAYING));
    EXPECT_EQ(h.Events(), (std::vector<std::string>{"OnStart", "OnStop"}));
    EXPECT_TRUE(h.Play()) << "Play works again after the refused close";
    h.Audio->AbortPlay();
}

// A device that refuses the reset and the close again may still read the buffers: the component
// never frees them (the bytes stay readable after it is gone), still reports the stop, and plays
// again on a pool of its own.
TEST(TAudioOut, ADeviceThatKeepsRefusingIsLeftItsBuffersAndTheComponentStops) {
    TAudioOutHarness h;
    ASSERT_TRUE(h.Play());
    h.Sim.Refuse("waveOutClose", MMSYSERR_ERROR, 1, TSimulatedWaveOut::Always);
    h.Sim.Refuse("waveOutReset", MMSYSERR_ERROR, 1, TSimulatedWaveOut::Always);
    h.Audio->AbortPlay();
    h.Pump();
    EXPECT_FALSE(h.Audio->IsOpen());
    EXPECT_EQ(h.Audio->LastError(), DeviceErrorText(MMSYSERR_ERROR));
    EXPECT_EQ(h.Events(), (std::vector<std::string>{"OnStart", "OnStop"}));
    const std::vector<WAVEHDR*> held = h.Sim.Queue();
    ASSERT_FALSE(held.empty());
    ASSERT_TRUE(h.Play());
    for (const WAVEHDR* header : h.Sim.Queue()) EXPECT_EQ(std::count(held.begin(), held.end(), header), 0);
    h.Audio.reset();
    // Under AddressSanitizer a freed buffer would fail here.
    std::uint32_t sum = 0;
    for (const WAVEHDR* header : held) sum += static_cast<std::uint8_t>(header->lpData[0]) + header->dwFlags;
    EXPECT_GT(sum, 0u);
}

// A partial buffer keeps the length the handler left; a length beyond the buffer is cut to it.

}  // namespace
}  // namespace tonkarel::audio
