// The sound-server driver end to end on a PulseAudio server of the test's own, through its null
// sink's monitor: bytes in order, buffers returned only once played and in order, pause holding
// the position, reset returning everything, close refused while buffers are queued, and a server
// that goes away under a playing stream. The null sink is paced by the clock, so these tests take
// real time: a few seconds in all.

#include "AudioIO/DeviceChoice.h"
#include "AudioIO/WaveOut.h"
#include "AudioIO/WaveOutDriver.h"
#include "Mono8.h"
#include "support/PrivatePulseServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tonkarel::audio {
namespace {

using Clock = std::chrono::steady_clock;

struct TTimedRecorder : platform::TWinControl {
    struct TArrival {
        UINT Msg;
        WAVEHDR* Header;
        Clock::time_point At;
    };
    std::vector<TArrival> Received;
    std::size_t Count(UINT msg) const {
        return static_cast<std::size_t>(
            std::count_if(Received.begin(), Received.end(), [msg](const auto& m) { return m.Msg == msg; }));
    }
    void WndProc(platform::TMessage& message) override {
        Received.push_back({message.Msg, reinterpret_cast<WAVEHDR*>(message.LParam), Clock::now()});
    }
};

constexpr std::size_t BufferBytes = 4098;  // about 186 ms

// Recognisable bytes that are never the zero line, so silence cannot pass for them.
struct TNonSilentBuffer {
    std::vector<char> Bytes;
    WAVEHDR Header{};
    void Fill(int seed) {
        Bytes.resize(BufferBytes);
        std::uint32_t state = static_cast<std::uint32_t>(seed) * 2654435761u + 1;
        for (char& byte : Bytes) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<char>(1 + (state >> 24) % 127);  // never the zero line (128)
        }
        Header.lpData = Bytes.data();
        Header.dwBufferLength = static_cast<DWORD>(Bytes.size());
    }
};

class PulseWaveOut : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Server.Running()) << Server.Problem();
        Server.UseForThisProcess();
    }
    void TearDown() override { platform::DispatchPendingMessages(); }

    HWAVEOUT Open(UINT deviceId = WAVE_MAPPER) {
        HWAVEOUT device{};
        const MMRESULT result = waveOutOpen(&device, deviceId, &Mono8, Window.Handle(), 0, CALLBACK_WINDOW);
        EXPECT_EQ(result, MMSYSERR_NOERROR) << WaveOutErrorText(result);
        return device;
    }

    bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        const auto giveUp = Clock::now() + bound;
        while (!done()) {
            if (Clock::now() > giveUp) return false;
            platform::WaitForMessage(std::chrono::milliseconds(20));
            platform::DispatchPendingMessages();
        }
        return true;
    }

    std::vector<WAVEHDR*> DoneOrder() const {
        std::vector<WAVEHDR*> order;
        for (const auto& m : Window.Received) {
            if (m.Msg == MM_WOM_DONE) order.push_back(m.Header);
        }
        return order;
    }

    static std::vector<std::uint8_t> Joined(const std::vector<TNonSilentBuffer*>& buffers) {
        std::vector<std::uint8_t> bytes;
        for (const TNonSilentBuffer* b : buffers) bytes.insert(bytes.end(), b->Bytes.begin(), b->Bytes.end());
        return bytes;
    }

    // What a sink's monitor misses of the start of a stream on its own: nothing, but on a sink that
    // rewinds, the sound it had rendered ahead, already on the monitor when the stream came in.
    std::ptrdiff_t MonitorStart() const {
        return Server.Kind() == test::TSoundServerKind::PulseAudio ? 22025 * 40 / 1000 : 0;
    }

    // Whether `heard` holds `played` whole (but for the monitor's own start).
    bool HeardWhole(const std::vector<std::uint8_t>& heard, const std::vector<std::uint8_t>& played) const {
        return std::search(heard.begin(), heard.end(), played.begin() + MonitorStart(), played.end()) != heard.end();
    }

    // Whether `heard` holds `played` in two parts, silence between, the second going on where the
    // first stopped, give or take a few milliseconds (the sink's own rendering block).
    bool HeardAcrossAPause(const std::vector<std::uint8_t>& heard, const std::vector<std::uint8_t>& played) const {
        const std::ptrdiff_t monitorStart = MonitorStart();
        constexpr std::ptrdiff_t slack = 22025 * 10 / 1000;
        constexpr std::ptrdiff_t probe = 400;
        const auto first = std::search(heard.begin(), heard.end(), played.begin() + monitorStart,
                                       played.begin() + monitorStart + probe);
        if (first == heard.end()) return false;
        // How far the first part goes on unbroken.
        std::ptrdiff_t reached = monitorStart;
        for (auto at = first; at != heard.end() && reached < std::ssize(played) && *at == played[reached]; ++at) {
            ++reached;
        }
        const auto held = first + (reached - monitorStart);
        for (std::ptrdiff_t shift = -slack; shift <= slack; ++shift) {
            const std::ptrdiff_t from = reached + shift;
            if (from < 0 || from >= std::ssize(played) - 1) continue;
            const auto second = std::search(held, heard.end(), played.begin() + from, played.end());
            if (second != heard.end() && second - held > 22025 / 10) return true;  // a silence between
        }
        return false;
    }

    test::TPrivatePulseServer Server;
    TTimedRecorder Window;
};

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
