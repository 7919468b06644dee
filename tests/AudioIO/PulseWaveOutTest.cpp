// The sound-server driver end to end on a PulseAudio server of the test's own, through its null
// sink's monitor: bytes in order, buffers returned only once played and in order, pause holding
// the position, reset returning everything, close refused while buffers are queued, and a server
// that goes away under a playing stream. The null sink is paced by the clock, so these tests take
// real time: a few seconds in all.

#include "PulseWaveOutFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tonkarel::audio {
namespace {

using namespace test_support;
using PulseWaveOut = TPulseWaveOutFixture;

TEST_F(PulseWaveOut, BuffersArriveWholeInOrderAndComeBackOnlyOncePlayed) {
    // A ring of four, each buffer written again as soon as it comes back, as the component does:
    // the first four go to the server at once, the later ones while it holds plenty.
    constexpr std::size_t ringSize = 4;
    constexpr std::size_t streamed = 12;
    test::TMonitorRecording heard = Server.Record();
    const HWAVEOUT device = Open();
    ASSERT_NE(device, HWAVEOUT{});
    std::array<TNonSilentBuffer, ringSize> ring;
    std::vector<std::uint8_t> played;
    std::size_t written = 0;
    const auto write = [&](TNonSilentBuffer& buffer) {
        buffer.Fill(static_cast<int>(++written));
        played.insert(played.end(), buffer.Bytes.begin(), buffer.Bytes.end());
        return waveOutWrite(device, &buffer.Header, sizeof(WAVEHDR));
    };
    const auto start = Clock::now();
    for (TNonSilentBuffer& buffer : ring) {
        buffer.Fill(0);
        ASSERT_EQ(waveOutPrepareHeader(device, &buffer.Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(write(buffer), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);
    std::size_t refilled = 0;
    ASSERT_TRUE(PumpUntil([&] {
        const std::vector<WAVEHDR*> done = DoneOrder();
        for (; refilled < done.size() && written < streamed; ++refilled) {
            EXPECT_EQ(write(ring[refilled % ringSize]), MMSYSERR_NOERROR);
        }
        return done.size() == streamed;
    }));
    std::vector<WAVEHDR*> expected;
    for (std::size_t i = 0; i < streamed; ++i) expected.push_back(&ring[i % ringSize].Header);
    EXPECT_EQ(DoneOrder(), expected);
    // Each came back no sooner than its last frame could have been heard (1 ms of leeway).
    std::size_t index = 0;
    for (const auto& m : Window.Received) {
        if (m.Msg != MM_WOM_DONE) continue;
        const auto due = std::chrono::microseconds((index + 1) * BufferBytes * 1'000'000 / 22025);
        EXPECT_GE(m.At - start, due - std::chrono::milliseconds(1)) << "buffer " << index << " returned early";
        ++index;
    }
    ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    platform::DispatchPendingMessages();
    EXPECT_EQ(Window.Received.front().Msg, MM_WOM_OPEN);
    EXPECT_EQ(Window.Received.back().Msg, MM_WOM_CLOSE);
    EXPECT_TRUE(HeardWhole(heard.Stop(), played));
    EXPECT_EQ(WaveOutUnderruns(), 0u);
}

TEST_F(PulseWaveOut, PauseHoldsThePositionAndResetReturnsEverythingInOrder) {
    test::TMonitorRecording heard = Server.Record();
    const HWAVEOUT device = Open();
    ASSERT_NE(device, HWAVEOUT{});
    std::array<TNonSilentBuffer, 3> buffers;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        buffers[i].Fill(static_cast<int>(i) + 20);
        ASSERT_EQ(waveOutPrepareHeader(device, &buffers[i].Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(device, &buffers[i].Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    // Paused within the first buffer: nothing comes back while held, then all of it plays on.
    ASSERT_TRUE(PumpUntil([] { return false; }, std::chrono::milliseconds(80)) == false);
    ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
    ASSERT_TRUE(PumpUntil([] { return false; }, std::chrono::milliseconds(500)) == false);
    EXPECT_EQ(Window.Count(MM_WOM_DONE), 0u) << "a buffer came back while paused";
    ASSERT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
    ASSERT_TRUE(PumpUntil([&] { return Window.Count(MM_WOM_DONE) == 1; }));
    EXPECT_EQ(DoneOrder().front(), &buffers[0].Header);

    // The rest is returned by a reset, in order, unplayed; the device then takes new buffers.
    ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    EXPECT_EQ(buffers[2].Header.dwFlags, WHDR_PREPARED | WHDR_DONE);
    platform::DispatchPendingMessages();
    EXPECT_EQ(DoneOrder(), (std::vector<WAVEHDR*>{&buffers[0].Header, &buffers[1].Header, &buffers[2].Header}));
    TNonSilentBuffer after;
    after.Fill(99);
    ASSERT_EQ(waveOutPrepareHeader(device, &after.Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &after.Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_TRUE(PumpUntil([&] { return Window.Count(MM_WOM_DONE) == 4; }));
    ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);

    // The first buffer was heard whole across the pause: the position held.
    const std::vector<std::uint8_t> bytes = heard.Stop();
    // A sink that rewinds shows on its monitor what it had rendered ahead of the pause, so the held
    // position cannot be seen there: that the buffer's end was heard is what it shows.
    if (Server.Kind() == test::TSoundServerKind::PulseAudio) {
        const std::vector<std::uint8_t> first = Joined({&buffers[0]});
        const std::vector<std::uint8_t> end(first.end() - 22025 / 20, first.end());
        EXPECT_TRUE(HeardWhole(bytes, end)) << "the end of the first buffer was not heard";
    } else {
        EXPECT_TRUE(HeardAcrossAPause(bytes, Joined({&buffers[0]}))) << "the pause did not hold the position";
    }
    EXPECT_TRUE(HeardWhole(bytes, Joined({&after})));
}

TEST_F(PulseWaveOut, AServerThatGoesAwayReturnsTheBuffersAndRefusesMoreWithAClearText) {
    const HWAVEOUT device = Open();
    ASSERT_NE(device, HWAVEOUT{});
    std::array<TNonSilentBuffer, 4> buffers;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        buffers[i].Fill(static_cast<int>(i) + 40);
        ASSERT_EQ(waveOutPrepareHeader(device, &buffers[i].Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(device, &buffers[i].Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_TRUE(PumpUntil([&] { return Window.Count(MM_WOM_DONE) == 1; }));
    const auto killed = Clock::now();
    Server.Kill();
    ASSERT_TRUE(PumpUntil([&] { return Window.Count(MM_WOM_DONE) == buffers.size(); }, std::chrono::seconds(1)))
        << "the buffers did not come back within a second of the server's loss";
    EXPECT_LT(Clock::now() - killed, std::chrono::seconds(1));
    const MMRESULT refused = waveOutWrite(device, &buffers[0].Header, sizeof(WAVEHDR));
    EXPECT_EQ(refused, MMSYSERR_ERROR);
    const std::string text = WaveOutErrorText(refused);
    EXPECT_NE(text.find("the sound server went away"), std::string::npos) << text;
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveOutUnderruns(), 0u) << "the loss of the server is no underrun";
}

TEST_F(PulseWaveOut, WithoutAServerTheDefaultIsAlsasAndASinkNameIsRefused) {
    Server.Kill();
    HWAVEOUT device{};
    const MMRESULT onSink = waveOutOpen(&device, RegisterWaveOutDeviceName("pulse:transmitter"), &Mono8,
                                        Window.Handle(), 0, CALLBACK_WINDOW);
    EXPECT_EQ(onSink, MMSYSERR_NODRIVER);
    EXPECT_NE(WaveOutErrorText(onSink).find("no sound server answers"), std::string::npos) << WaveOutErrorText(onSink);
    EXPECT_EQ(DefaultWaveOutDescription(ListWaveOutDevices()), "ALSA's \"default\" device");
}

TEST_F(PulseWaveOut, ASinkIsChosenByNumberNameOrAUniquePartOfItsDescription) {
    test::TPrivatePulseServer two({test::TNullSink{}, test::TNullSink{"speakers", "Desk speakers"}});
    ASSERT_TRUE(two.Running()) << two.Problem();
    two.UseForThisProcess();
    const std::vector<TWaveOutDeviceInfo> listed = ListWaveOutDevices();
    ASSERT_GE(listed.size(), 2u);
    EXPECT_EQ(listed[0].Name, "pulse:transmitter");
    EXPECT_EQ(listed[0].Description, "Transmitter");
    EXPECT_TRUE(listed[0].IsDefault);
    EXPECT_EQ(listed[1].Name, "pulse:speakers");
    EXPECT_FALSE(listed[1].IsDefault);

    struct TRow {
        const char* Argument;
        const char* Name;  // empty: refused
    };
    const TRow rows[] = {
        {"1", "pulse:speakers"},        {"Transmitter", "pulse:transmitter"}, {"desk", "pulse:speakers"},
        {"speakers", "pulse:speakers"}, {"pulse:speakers", "pulse:speakers"}, {"e", ""},
        {"plughw:1,0", "plughw:1,0"},   {"alsa:hw:0", "alsa:hw:0"},
    };
    for (const TRow& row : rows) {
        const TDeviceChoice choice = ChooseDevice(row.Argument, listed);
        EXPECT_EQ(choice.Name, row.Name) << row.Argument;
        EXPECT_EQ(choice.Problem.empty(), std::string(row.Name) != "") << row.Argument << ": " << choice.Problem;
    }

    // The chosen sink is the one that plays.
    test::TMonitorRecording speakers = two.Record("speakers");
    test::TMonitorRecording transmitter = two.Record("transmitter");
    const HWAVEOUT device = Open(ChooseDevice("Desk", listed).DeviceId);
    ASSERT_NE(device, HWAVEOUT{});
    TNonSilentBuffer buffer;
    buffer.Fill(7);
    ASSERT_EQ(waveOutPrepareHeader(device, &buffer.Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &buffer.Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_TRUE(PumpUntil([&] { return Window.Count(MM_WOM_DONE) == 1; }));
    ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    EXPECT_TRUE(HeardWhole(speakers.Stop(), Joined({&buffer})));
    const std::vector<std::uint8_t> other = transmitter.Stop();
    EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](std::uint8_t b) { return b == 128; }))
        << "sound reached the other sink";
}

}  // namespace
}  // namespace tonkarel::audio
