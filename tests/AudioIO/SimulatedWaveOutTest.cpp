// The simulated device, briefly: it is test infrastructure, but the component's tests trust its
// record, its refusals and its done deliveries.

#include "AudioIO/SimulatedWaveOut.h"
#include "AudioIO/SystemWaveOut.h"
#include "Mono8.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace tonkarel::audio {
namespace {

// Drives the wave calls against a device held in memory and checks its record of calls, its
// refusals and its done messages. The device tests open it through the fixture, write some of its
// three small buffers, then ask Sim what it saw. A buffer comes back only through DeliverDone or a
// reset, and its message reaches Window only when the queue is dispatched, so the tests can look
// at the state in between. A TSimulatedWaveOut is the current driver for as long as it lives,
// which the last tests check.
struct TRecorder : platform::TWinControl {
    std::vector<platform::TMessage> Received;
    void WndProc(platform::TMessage& message) override { Received.push_back(message); }
};

class SimulatedWaveOut : public ::testing::Test {
protected:
    // Buffer 0 holds "aA0", buffer 1 "bB1" and buffer 2 "cC2", so a recorded byte tells both its
    // buffer and its place there. The headers point into Data, which therefore has to stay where
    // it is while they are in use.
    SimulatedWaveOut() {
        for (std::size_t i = 0; i < Headers.size(); ++i) {
            Data[i] = {char('a' + i), char('A' + i), char('0' + i)};
            Headers[i].lpData = Data[i].data();
            Headers[i].dwBufferLength = 3;
        }
    }
    // The body runs before the members are destroyed, so messages still queued for Window are
    // handled while it exists.
    ~SimulatedWaveOut() override { platform::DispatchPendingMessages(); }

    // Leaves four calls in the record, the open at index 0 and the prepares at 1 to 3, so a test's
    // first write is Calls()[4].
    HWAVEOUT OpenAndPrepare() {
        HWAVEOUT device{};
        EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &Mono8, Window.Handle(), 7, CALLBACK_WINDOW | WAVE_ALLOWSYNC),
                  MMSYSERR_NOERROR);
        for (WAVEHDR& h : Headers) EXPECT_EQ(waveOutPrepareHeader(device, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        return device;
    }
    std::vector<UINT> Messages() const {
        std::vector<UINT> ids;
        for (const auto& m : Window.Received) ids.push_back(m.Msg);
        return ids;
    }

    // Declared first and so destroyed last: the simulated driver is there before Window and
    // outlives it.
    TSimulatedWaveOut Sim;
    TRecorder Window;
    std::array<std::array<char, 3>, 3> Data{};
    std::array<WAVEHDR, 3> Headers{};
};

TEST_F(SimulatedWaveOut, RecordsCallsArgumentsAndBytesInOrder) {
    const HWAVEOUT device = OpenAndPrepare();
    // Written against the array's order, so the checks below can tell the order of writing from
    // the order of the headers.
    ASSERT_EQ(waveOutWrite(device, &Headers[1], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &Headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);

    EXPECT_EQ(Sim.Operations(), (std::vector<std::string>{"waveOutOpen", "waveOutPrepareHeader", "waveOutPrepareHeader",
                                                          "waveOutPrepareHeader", "waveOutWrite", "waveOutWrite"}));
    const auto& open = Sim.Calls()[0];
    EXPECT_EQ(open.Device, device);
    EXPECT_EQ(open.DeviceId, WAVE_MAPPER);
    EXPECT_EQ(open.Format.nSamplesPerSec, 22025u);
    EXPECT_EQ(open.Callback, Window.Handle());
    EXPECT_EQ(open.Instance, 7u);
    EXPECT_EQ(open.Flags, CALLBACK_WINDOW | WAVE_ALLOWSYNC);
    EXPECT_EQ(Sim.Calls()[4].Header, &Headers[1]);
    EXPECT_EQ(Sim.Calls()[4].BufferLength, 3u);
    EXPECT_EQ(Sim.CountOf("waveOutWrite"), 2u);
    ASSERT_EQ(Sim.Writes().size(), 2u);
    EXPECT_EQ(Sim.Writes()[0], (std::vector<std::uint8_t>{'b', 'B', '1'}));
    EXPECT_EQ(Sim.WrittenBytes(), (std::vector<std::uint8_t>{'b', 'B', '1', 'a', 'A', '0'}));
    EXPECT_EQ(Sim.Queue(), (std::vector<WAVEHDR*>{&Headers[1], &Headers[0]}));
}

TEST_F(SimulatedWaveOut, RefusesTheChosenCallsOnlyWithoutEffect) {
    const HWAVEOUT device = OpenAndPrepare();
    Sim.Refuse("waveOutWrite", MMSYSERR_NOMEM, 2);  // the second write from now
    EXPECT_EQ(waveOutWrite(device, &Headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(device, &Headers[1], sizeof(WAVEHDR)), MMSYSERR_NOMEM);
    EXPECT_EQ(waveOutWrite(device, &Headers[1], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // Index 5 is the second write, after one open, three prepares and the first write: a refused
    // call is still recorded.
    EXPECT_TRUE(Sim.Calls()[5].Refused);
    EXPECT_EQ(Sim.Calls()[5].Result, MMSYSERR_NOMEM);
    EXPECT_EQ(Sim.Writes().size(), 2u);  // the refused one never reached the device

    Sim.Refuse("waveOutClose", WAVERR_SYNC, 1, TSimulatedWaveOut::Always);
    // Both written buffers go back first, so the refusal is the only thing left that can keep the
    // close from succeeding.
    Sim.DeliverDone(2);
    EXPECT_EQ(waveOutClose(device), WAVERR_SYNC);
    EXPECT_EQ(waveOutClose(device), WAVERR_SYNC);
    EXPECT_TRUE(Sim.IsOpen());
    Sim.ClearRefusals();
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);

    // Covers the next two opens. Both leave the handle at zero, and the third goes through.
    Sim.Refuse("waveOutOpen", MMSYSERR_ALLOCATED, 1, 2);
    HWAVEOUT again{};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(waveOutOpen(&again, WAVE_MAPPER, &Mono8, Window.Handle(), 0, CALLBACK_WINDOW), MMSYSERR_ALLOCATED);
        EXPECT_EQ(again, HWAVEOUT{});
    }
    EXPECT_EQ(waveOutOpen(&again, WAVE_MAPPER, &Mono8, Window.Handle(), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
}

TEST_F(SimulatedWaveOut, ReturnsBuffersOnlyWhenToldInOrderAndNotWhilePaused) {
    const HWAVEOUT device = OpenAndPrepare();
    EXPECT_EQ(waveOutPause(device), MMSYSERR_NOERROR);  // before the first write
    for (WAVEHDR& h : Headers) ASSERT_EQ(waveOutWrite(device, &h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_TRUE(Sim.IsPaused());
    EXPECT_EQ(Sim.DeliverDone(3), 0u);
    EXPECT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);

    EXPECT_EQ(Sim.DeliverDone(2), 2u);
    EXPECT_TRUE(Window.Received.empty()) << "delivered before the loop ran";
    // The message of the open, not dispatched so far, and the two returns.
    EXPECT_EQ(platform::QueuedMessageCount(), 3u);
    platform::DispatchPendingMessages();
    EXPECT_EQ(Messages(), (std::vector<UINT>{MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_DONE}));
    EXPECT_EQ(Window.Received[1].WParam, static_cast<WPARAM>(device));
    EXPECT_EQ(Window.Received[1].LParam, reinterpret_cast<LPARAM>(&Headers[0]));
    EXPECT_EQ(Window.Received[2].LParam, reinterpret_cast<LPARAM>(&Headers[1]));
    EXPECT_EQ(Headers[0].dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(Headers[2].dwFlags, WHDR_PREPARED | WHDR_INQUEUE);

    // The third buffer is still queued and blocks the close until the reset returns it, which adds
    // the third MM_WOM_DONE ahead of MM_WOM_CLOSE.
    EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    EXPECT_TRUE(Sim.IsClosed());
    platform::DispatchPendingMessages();
    EXPECT_EQ(Messages(), (std::vector<UINT>{MM_WOM_OPEN, MM_WOM_DONE, MM_WOM_DONE, MM_WOM_DONE, MM_WOM_CLOSE}));
    // A closed handle is refused, not mistaken.
    EXPECT_EQ(waveOutUnprepareHeader(device, &Headers[0], sizeof(WAVEHDR)), MMSYSERR_INVALHANDLE);
}

TEST_F(SimulatedWaveOut, EndingItsScopeRestoresTheDriverBefore) {
    TWaveOutDriver* outer = &CurrentWaveOutDriver();
    EXPECT_EQ(outer, &Sim);
    {
        TSimulatedWaveOut inner;
        EXPECT_EQ(&CurrentWaveOutDriver(), &inner);
    }
    EXPECT_EQ(&CurrentWaveOutDriver(), outer);
}

// A plain TEST without the fixture, so no simulated device is alive here.
TEST(SimulatedWaveOutScope, TheSystemDriverIsCurrentWithoutOne) {
    EXPECT_EQ(&CurrentWaveOutDriver(), &SystemWaveOutDriver());
}

}  // namespace
}  // namespace tonkarel::audio
