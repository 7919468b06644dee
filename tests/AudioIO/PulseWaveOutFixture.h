#pragma once
// The sound-server driver's tests share this: a private server of the kind the test run names, a
// window that notes when each notification arrives, buffers of recognisable non-silent bytes, and
// what the sink's monitor shows of them.

#include "AudioIO/DeviceChoice.h"
#include "AudioIO/WaveOut.h"
#include "AudioIO/WaveOutDriver.h"
#include "Mono8.h"
#include "support/PrivatePulseServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace tonkarel::audio::test_support {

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

class TPulseWaveOutFixture : public ::testing::Test {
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
    // first stopped, give or take a few milliseconds (the sink's own rendering block, or the graph's
    // quantum).
    bool HeardAcrossAPause(const std::vector<std::uint8_t>& heard, const std::vector<std::uint8_t>& played) const {
        const std::ptrdiff_t monitorStart = MonitorStart();
        // PipeWire's graph takes sound in whole quanta (256 frames here), and a pause may leave
        // one of them out or play it twice.
        const std::ptrdiff_t slack = 22025 * (Server.Kind() == test::TSoundServerKind::PipeWire ? 25 : 10) / 1000;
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

}  // namespace tonkarel::audio::test_support
