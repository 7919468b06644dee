// The sound-server driver when the server lets a stream down: a server that hangs, a stream moved
// to another sink or its sink suspended, a sink that is not there. Sound counted as heard must
// have been heard, so each of these fails the stream with a clear text, but for a stream left to
// the default sink, which follows the default wherever the server takes it.

#include "PulseWaveOutFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace tonkarel::audio {
namespace {

using namespace test_support;

class PulseStreamFault : public TPulseWaveOutFixture {
protected:
    // A ring of four buffers written, then kept full as the component keeps it (KeepFull).
    void StartRing(HWAVEOUT device) {
        for (std::size_t i = 0; i < Ring.size(); ++i) {
            Ring[i].Fill(static_cast<int>(i));
            EXPECT_EQ(waveOutPrepareHeader(device, &Ring[i].Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
            EXPECT_EQ(waveOutWrite(device, &Ring[i].Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        }
    }

    // Refills each buffer that comes back until `stop` says so or a write is refused. Returns the
    // result of the refused write, or MMSYSERR_NOERROR.
    MMRESULT KeepFull(HWAVEOUT device, const std::function<bool()>& stop, std::chrono::milliseconds bound) {
        MMRESULT refused = MMSYSERR_NOERROR;
        PumpUntil(
            [&] {
                const std::vector<WAVEHDR*> done = DoneOrder();
                for (; Refilled < done.size() && refused == MMSYSERR_NOERROR; ++Refilled) {
                    const MMRESULT result = waveOutWrite(device, done[Refilled], sizeof(WAVEHDR));
                    if (result == MMSYSERR_NOERROR) {
                        ++Accepted;
                    } else {
                        refused = result;
                    }
                }
                return refused != MMSYSERR_NOERROR || stop();
            },
            bound);
        return refused;
    }

    // Ends a stream: what is still at the device is taken back, and the device closes.
    void End(HWAVEOUT device) {
        EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
        for (TNonSilentBuffer& buffer : Ring) waveOutUnprepareHeader(device, &buffer.Header, sizeof(WAVEHDR));
        EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
        platform::DispatchPendingMessages();
    }

    // The server's number for our stream (the only one playing).
    static std::string StreamIndexOn(const test::TPrivatePulseServer& server) {
        std::istringstream inputs(server.PactlOutput({"list", "short", "sink-inputs"}));
        std::string index;
        inputs >> index;
        return index;
    }

    static bool SinkSuspended(const test::TPrivatePulseServer& server, const std::string& sink) {
        std::istringstream sinks(server.PactlOutput({"list", "short", "sinks"}));
        for (std::string line; std::getline(sinks, line);) {
            std::istringstream fields(line);
            std::string index, name, driver, format, channels, rate, state;
            fields >> index >> name >> driver >> format >> channels >> rate >> state;
            if (name == sink) return state == "SUSPENDED";
        }
        return false;
    }

    static bool Never() { return false; }

    std::array<TNonSilentBuffer, 4> Ring;
    std::size_t Refilled = 0;
    std::size_t Accepted = 0;  // refills the device took: each followed a buffer counted heard
};

TEST_F(PulseStreamFault, AServerThatHangsFailsTheStreamAndNoMoreThanABufferIsCountedHeard) {
    const HWAVEOUT device = Open();
    ASSERT_NE(device, HWAVEOUT{});
    StartRing(device);
    ASSERT_EQ(KeepFull(
                  device, [&] { return Window.Count(MM_WOM_DONE) >= 3; }, std::chrono::seconds(5)),
              MMSYSERR_NOERROR);
    Server.Freeze();
    const auto frozen = Clock::now();
    const std::size_t heardBefore = Accepted;
    const MMRESULT refused = KeepFull(device, Never, std::chrono::seconds(4));
    const auto failedAfter = Clock::now() - frozen;
    Server.Thaw();
    // The buffer playing when the server stopped, and at most one more by the clock.
    EXPECT_LE(Accepted - heardBefore, 2u) << "buffers counted heard while the server hung";
    EXPECT_EQ(refused, MMSYSERR_ERROR);
    const std::string text = WaveOutErrorText(refused);
    EXPECT_NE(text.find("the sound server stopped answering"), std::string::npos) << text;
    EXPECT_LT(failedAfter, std::chrono::seconds(3));
    End(device);
}

TEST_F(PulseStreamFault, AStreamToANamedSinkFailsWhenTheServerMovesItOrSuspendsItsSink) {
    test::TPrivatePulseServer two({test::TNullSink{}, test::TNullSink{"speakers", "Desk speakers"}});
    ASSERT_TRUE(two.Running()) << two.Problem();
    two.UseForThisProcess();
    struct TRow {
        const char* Name;
        std::function<bool()> Fault;
        const char* Text;
    };
    const TRow rows[] = {
        {"moved",
         [&] {
             return two.Pactl({"move-sink-input", StreamIndexOn(two), "speakers"});
         },
         "the sound server moved the stream"},
        {"suspended",
         [&] {
             return two.Pactl({"suspend-sink", "transmitter", "1"});
         },
         "the sound server suspended sink \"transmitter\""},
        {"sink removed", [&] { return two.RemoveSink("transmitter"); }, "sink \"transmitter\""},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        Window.Received.clear();
        Refilled = Accepted = 0;
        HWAVEOUT device{};
        ASSERT_EQ(waveOutOpen(&device, RegisterWaveOutDeviceName("pulse:transmitter"), &Mono8, Window.Handle(), 0,
                              CALLBACK_WINDOW),
                  MMSYSERR_NOERROR);
        StartRing(device);
        ASSERT_EQ(KeepFull(
                      device, [&] { return Window.Count(MM_WOM_DONE) >= 2; }, std::chrono::seconds(5)),
                  MMSYSERR_NOERROR);
        ASSERT_TRUE(row.Fault());
        const MMRESULT refused = KeepFull(device, Never, std::chrono::seconds(6));
        // PipeWire keeps a sink in use running when asked to suspend it: the stream plays on.
        if (std::string(row.Name) == "suspended" && !SinkSuspended(two, "transmitter")) {
            EXPECT_EQ(refused, MMSYSERR_NOERROR) << WaveOutErrorText(refused);
            End(device);
            continue;
        }
        EXPECT_EQ(refused, MMSYSERR_ERROR);
        const std::string text = WaveOutErrorText(refused);
        EXPECT_NE(text.find(row.Text), std::string::npos) << text;
        End(device);
        two.Pactl({"suspend-sink", "transmitter", "0"});
    }
}

TEST_F(PulseStreamFault, AStreamToTheDefaultSinkFollowsTheDefault) {
    test::TPrivatePulseServer two({test::TNullSink{}, test::TNullSink{"speakers", "Desk speakers"}});
    ASSERT_TRUE(two.Running()) << two.Problem();
    two.UseForThisProcess();
    test::TMonitorRecording speakers = two.Record("speakers");
    const HWAVEOUT device = Open();
    ASSERT_NE(device, HWAVEOUT{});
    StartRing(device);
    ASSERT_EQ(KeepFull(
                  device, [&] { return Window.Count(MM_WOM_DONE) >= 2; }, std::chrono::seconds(5)),
              MMSYSERR_NOERROR);
    ASSERT_TRUE(two.Pactl({"set-default-sink", "speakers"}));
    const std::size_t before = Window.Count(MM_WOM_DONE);
    EXPECT_EQ(KeepFull(
                  device, [&] { return Window.Count(MM_WOM_DONE) >= before + 8; }, std::chrono::seconds(5)),
              MMSYSERR_NOERROR);
    End(device);
    const std::vector<std::uint8_t> heard = speakers.Stop();
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](std::uint8_t b) { return b != 128; }))
        << "the stream did not follow the default to the other sink";
}

TEST_F(PulseStreamFault, ASinkThatIsNotThereIsNamed) {
    HWAVEOUT device{};
    const MMRESULT result = waveOutOpen(&device, RegisterWaveOutDeviceName("pulse:nosuchsink"), &Mono8, Window.Handle(),
                                        0, CALLBACK_WINDOW);
    EXPECT_EQ(result, MMSYSERR_BADDEVICEID);
    const std::string text = WaveOutErrorText(result);
    EXPECT_NE(text.find("the sound server has no sink \"nosuchsink\""), std::string::npos) << text;
    EXPECT_EQ(text.find("Bad state"), std::string::npos) << text;
}

}  // namespace
}  // namespace tonkarel::audio
