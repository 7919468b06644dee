// The ALSA driver end to end, without a sound card: ALSA's `file` plugin over its `null` device,
// named in an ALSA configuration of the test's own, writes whatever reaches it to a file, which is
// compared byte for byte with what was written.
// `null` is not paced, so these tests check bytes, order and notifications, never timing.

#include "AudioIO/WaveOut.h"
#include "AudioIO/WaveOutDriver.h"
#include "support/PrivateAlsaConfig.h"
#include "support/PrivatePulseServer.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace tonkarel::audio {
namespace {

namespace fs = std::filesystem;

// Stands in for the window that receives the driver's notifications. It keeps them in the order
// they arrive, so tests can check both their number and their sequence.
struct TMessageRecorder : platform::TWinControl {
    std::vector<platform::TMessage> Received;
    std::size_t Count(UINT msg) const {
        return static_cast<std::size_t>(
            std::count_if(Received.begin(), Received.end(), [msg](const auto& m) { return m.Msg == msg; }));
    }
    void WndProc(platform::TMessage& message) override { Received.push_back(message); }
};

// A buffer of recognisable bytes: every buffer and every position differs.
struct TPatternBuffer {
    std::vector<char> Bytes;
    WAVEHDR Header{};
    void Fill(std::size_t size, int seed) {
        Bytes.resize(size);
        // Seed 1 starts 31, 38, 45. Since i * 7 alone repeats every 256 bytes, i / 256 shifts each
        // further block: byte 256 is 32, not 31 again. A block lost or swapped therefore shows in
        // the comparison.
        for (std::size_t i = 0; i < size; ++i) Bytes[i] = static_cast<char>((seed * 31 + i * 7 + i / 256) & 0xFF);
        // The header points into Bytes, which must not be resized while the buffer is queued.
        Header.lpData = Bytes.data();
        Header.dwBufferLength = static_cast<DWORD>(size);
    }
};

// Derives the frame size and byte rate: 2 channels of 16 bits at 48000 give 4 bytes a frame and
// 192000 bytes a second.
constexpr WAVEFORMATEX Format(WORD channels, WORD bits, DWORD rate) {
    const WORD align = static_cast<WORD>(channels * bits / 8);
    return {WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

class AlsaWaveOut : public ::testing::Test {
protected:
    // One ALSA configuration per test process, whose device tonkarel_out writes a file.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/tonkarel-alsa-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        test::UseNoSoundServer();
        test::TPrivateAlsaConfig alsa(home_);
        // The tests that open this device share out.raw and compare the whole of it, so they rely
        // on each open starting the file afresh.
        alsa.AddFileDevice("tonkarel_out", home_ / "out.raw");
        alsa.Apply();
        // The number returned is used as a device id in waveOutOpen, in place of a card output's
        // index.
        outId_ = RegisterWaveOutDeviceName("tonkarel_out");
    }
    static void TearDownTestSuite() { fs::remove_all(home_); }

    // Delivers what is still pending while Window exists; the fixture's members are destroyed only
    // after this.
    void TearDown() override { platform::DispatchPendingMessages(); }

    static std::vector<char> FileBytes(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    HWAVEOUT Open(UINT deviceId, const WAVEFORMATEX& format) {
        HWAVEOUT device{};
        const MMRESULT result =
            waveOutOpen(&device, deviceId, &format, Window.Handle(), 0, CALLBACK_WINDOW | WAVE_ALLOWSYNC);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. Callers check the handle themselves.
        EXPECT_EQ(result, MMSYSERR_NOERROR) << WaveOutErrorText(result);
        return device;
    }

    // Lets the message loop run until `done` notifications have arrived in all, or a generous
    // bound passes (a hang, not a timing check).
    bool PumpUntilDone(std::size_t done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (Window.Count(MM_WOM_DONE) < done) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            // Waits in short steps, so that the deadline is looked at even when no message comes.
            platform::WaitForMessage(std::chrono::milliseconds(50));
            platform::DispatchPendingMessages();
        }
        return true;
    }

    std::vector<WAVEHDR*> DoneOrder() const {
        std::vector<WAVEHDR*> order;
        for (const auto& m : Window.Received) {
            // LParam carries the address of the header that is being returned.
            if (m.Msg == MM_WOM_DONE) order.push_back(reinterpret_cast<WAVEHDR*>(m.LParam));
        }
        return order;
    }

    static inline fs::path home_;
    static inline UINT outId_ = 0;
    TMessageRecorder Window;
};

struct TFormatCase {
    WAVEFORMATEX Format;
    std::array<std::size_t, 5> Sizes;  // bytes per buffer; a trailing partial frame is not played
};

// GoogleTest wants unique names of letters, digits and underscores: Format(1, 8, 22025) becomes
// "8bit_1ch_22025".
std::string CaseName(const ::testing::TestParamInfo<TFormatCase>& info) {
    const WAVEFORMATEX& f = info.param.Format;
    return std::to_string(f.wBitsPerSample) + "bit_" + std::to_string(f.nChannels) + "ch_" +
           std::to_string(f.nSamplesPerSec);
}

// GoogleTest finds this overload by argument lookup; without it a failure would show the case as
// raw bytes.
void PrintTo(const TFormatCase& c, std::ostream* out) { *out << CaseName({c, 0}); }

class AlsaWaveOutFormats : public AlsaWaveOut, public ::testing::WithParamInterface<TFormatCase> {};

// Queues five buffers of uneven sizes, then checks the three things a caller sees: the header
// flags, the sequence of messages, and the bytes that reached the device.
TEST_P(AlsaWaveOutFormats, EveryBufferArrivesByteForByteInOrder) {
    const WAVEFORMATEX format = GetParam().Format;
    const HWAVEOUT device = Open(outId_, format);
    ASSERT_NE(device, HWAVEOUT{});
    std::array<TPatternBuffer, 5> buffers;
    std::vector<char> expected;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        buffers[i].Fill(GetParam().Sizes[i], static_cast<int>(i) + 1);
        // Rounds down to whole frames: with 4-byte frames 4098 bytes count as 4096 and 7 as 4.
        const std::size_t played = GetParam().Sizes[i] / format.nBlockAlign * format.nBlockAlign;
        expected.insert(expected.end(), buffers[i].Bytes.begin(), buffers[i].Bytes.begin() + played);
        ASSERT_EQ(waveOutPrepareHeader(device, &buffers[i].Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(device, &buffers[i].Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }

    // Counts the empty buffer and those with a partial frame too: they must come back like the
    // others, or the caller would wait for them forever.
    ASSERT_TRUE(PumpUntilDone(buffers.size()));
    std::vector<WAVEHDR*> inOrder;
    for (TPatternBuffer& b : buffers) {
        inOrder.push_back(&b.Header);
        // Compared exactly, so a leftover WHDR_INQUEUE fails as well.
        EXPECT_EQ(b.Header.dwFlags, WHDR_PREPARED | WHDR_DONE);
        EXPECT_EQ(waveOutUnprepareHeader(device, &b.Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(DoneOrder(), inOrder);
    ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    // The close notification is still in the message queue until this runs.
    platform::DispatchPendingMessages();
    EXPECT_EQ(Window.Count(MM_WOM_OPEN), 1u);
    // Counted again after the close, so a second return that came late is seen too.
    EXPECT_EQ(Window.Count(MM_WOM_DONE), buffers.size()) << "a buffer returned twice";
    ASSERT_EQ(Window.Count(MM_WOM_CLOSE), 1u);
    EXPECT_EQ(Window.Received.front().Msg, MM_WOM_OPEN);
    EXPECT_EQ(Window.Received.back().Msg, MM_WOM_CLOSE);
    EXPECT_EQ(Window.Received.back().WParam, static_cast<WPARAM>(device));

    // Read after the close, when nothing more will be written to it.
    const std::vector<char> file = FileBytes(home_ / "out.raw");
    ASSERT_EQ(file.size(), expected.size());
    EXPECT_TRUE(file == expected) << "bytes differ";
}

// The sizes mix large buffers with tiny ones, an empty one and partial frames. In the 16-bit
// stereo case the buffers count as 16384, 4096, 4, 4 and 12000 bytes, 32488 in all.
INSTANTIATE_TEST_SUITE_P(Alsa, AlsaWaveOutFormats,
                         ::testing::Values(TFormatCase{Format(1, 8, 22025), {4098, 4098, 1, 0, 10000}},
                                           TFormatCase{Format(2, 8, 11025), {4098, 3, 4096, 2, 640}},
                                           TFormatCase{Format(1, 16, 44100), {8192, 4097, 2, 6000, 8}},
                                           TFormatCase{Format(2, 16, 48000), {16384, 4098, 4, 7, 12000}},
                                           // a buffer of several ALSA rings, then small ones gathered
                                           TFormatCase{Format(1, 8, 8000), {20000, 3, 8000, 1, 4000}}),
                         CaseName);

// The ring the component keeps: four buffers, each refilled and written again as it comes back.
TEST_F(AlsaWaveOut, ARingOfBuffersWrittenAgainOnEachDoneArrivesWhole) {
    const HWAVEOUT device = Open(outId_, Format(1, 8, 22025));
    ASSERT_NE(device, HWAVEOUT{});
    std::array<TPatternBuffer, 4> ring;
    std::vector<char> expected;
    int written = 0;
    // Fills the buffer with the next seed and records its bytes before writing it. As 31 is odd,
    // the 200 seeds give 200 different first bytes, so a stale or repeated buffer is noticed.
    const auto submit = [&](TPatternBuffer& b) {
        b.Fill(4098, ++written);
        expected.insert(expected.end(), b.Bytes.begin(), b.Bytes.end());
        // Clears WHDR_DONE from the last round but keeps the header prepared, so it can be written
        // again without another prepare.
        b.Header.dwFlags = WHDR_PREPARED;
        return waveOutWrite(device, &b.Header, sizeof(WAVEHDR));
    };
    for (TPatternBuffer& b : ring) {
        ASSERT_EQ(waveOutPrepareHeader(device, &b.Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(submit(b), MMSYSERR_NOERROR);
    }
    constexpr int Total = 200;
    std::size_t handled = 0;
    while (handled < static_cast<std::size_t>(Total)) {
        // Waits for at least one new return; several may have come together, and the loop below
        // works through them all.
        ASSERT_TRUE(PumpUntilDone(handled + 1));
        for (; handled < Window.Count(MM_WOM_DONE); ++handled) {
            WAVEHDR* back = DoneOrder()[handled];
            // Buffers come back in the order written, so the ring turns strictly: return 5 must be
            // ring[1].
            ASSERT_EQ(back, &ring[handled % ring.size()].Header) << "returned out of order";
            // Four writes before the loop and one for each of the first 196 returns make 200; the
            // last four returns only drain the ring.
            if (written < Total) {
                ASSERT_EQ(submit(ring[handled % ring.size()]), MMSYSERR_NOERROR);
            }
        }
    }
    ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    EXPECT_TRUE(FileBytes(home_ / "out.raw") == expected);
    EXPECT_EQ(WaveOutUnderruns(), 0u);
}

TEST_F(AlsaWaveOut, PauseHoldsQueuedBuffersUntilRestartAndCloseIsRefusedMeanwhile) {
    const HWAVEOUT device = Open(outId_, Format(1, 8, 22025));
    ASSERT_NE(device, HWAVEOUT{});
    // Pausing first means that nothing can play while the buffers are queued, so the checks below
    // do not depend on timing.
    ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);  // before the first write
    std::array<TPatternBuffer, 3> buffers;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        buffers[i].Fill(4098, static_cast<int>(i) + 10);
        ASSERT_EQ(waveOutPrepareHeader(device, &buffers[i].Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(device, &buffers[i].Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    // The refusal must leave the device usable: the restart below still has to play the three
    // buffers.
    EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(device, &buffers[0].Header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    platform::DispatchPendingMessages();
    // Checked after dispatching, so a notification sent during the pause would have been counted.
    EXPECT_EQ(Window.Count(MM_WOM_DONE), 0u);

    ASSERT_EQ(waveOutRestart(device), MMSYSERR_NOERROR);
    ASSERT_TRUE(PumpUntilDone(buffers.size()));
    EXPECT_EQ(DoneOrder(), (std::vector<WAVEHDR*>{&buffers[0].Header, &buffers[1].Header, &buffers[2].Header}));
    ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    std::vector<char> expected;
    for (const TPatternBuffer& b : buffers) expected.insert(expected.end(), b.Bytes.begin(), b.Bytes.end());
    // The refused close and unprepare must not have cost any bytes.
    EXPECT_TRUE(FileBytes(home_ / "out.raw") == expected);
}

TEST_F(AlsaWaveOut, ResetReturnsEveryQueuedBufferInOrderUnplayed) {
    const HWAVEOUT device = Open(outId_, Format(1, 8, 22025));
    ASSERT_NE(device, HWAVEOUT{});
    // Held from the start, so that no buffer can have been played before the reset.
    ASSERT_EQ(waveOutPause(device), MMSYSERR_NOERROR);
    std::array<TPatternBuffer, 4> buffers;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        buffers[i].Fill(4098, static_cast<int>(i));
        ASSERT_EQ(waveOutPrepareHeader(device, &buffers[i].Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(device, &buffers[i].Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    // Reset waits for the device, so every buffer is back and may be unprepared at once.
    for (TPatternBuffer& b : buffers) {
        // No message has been dispatched yet: the flags must be set by the time waveOutReset
        // returns.
        EXPECT_EQ(b.Header.dwFlags, WHDR_PREPARED | WHDR_DONE);
        EXPECT_EQ(waveOutUnprepareHeader(device, &b.Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    platform::DispatchPendingMessages();
    // The notifications are looked at only now, and must name the buffers in the order written,
    // with the close after them.
    EXPECT_EQ(DoneOrder(),
              (std::vector<WAVEHDR*>{&buffers[0].Header, &buffers[1].Header, &buffers[2].Header, &buffers[3].Header}));
    EXPECT_EQ(Window.Received.back().Msg, MM_WOM_CLOSE);
    EXPECT_TRUE(FileBytes(home_ / "out.raw").empty()) << "a reset buffer was played";
}

TEST_F(AlsaWaveOut, ARegisteredNameOpensAsGivenAndANumberIndexesTheCardsOutputs) {
    const fs::path file = home_ / "named.raw";
    // The name carries an ALSA plugin and its arguments, so it works only if the driver passes it
    // on unaltered.
    const UINT named = RegisterWaveOutDeviceName("file:FILE=" + file.string() + ",FORMAT=raw");
    HWAVEOUT device = Open(named, Format(1, 8, 22025));
    ASSERT_NE(device, HWAVEOUT{});
    TPatternBuffer buffer;
    buffer.Fill(1000, 3);
    ASSERT_EQ(waveOutPrepareHeader(device, &buffer.Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(device, &buffer.Header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_TRUE(PumpUntilDone(1));
    ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    EXPECT_TRUE(FileBytes(file) == buffer.Bytes);

    // Numbers index the sound cards' outputs, of which a private configuration reaches none.
    TWaveOutDriverScope alsaOnly(AlsaWaveOutDriver());
    EXPECT_EQ(waveOutGetNumDevs(), 0u);
    const WAVEFORMATEX format = Format(1, 8, 22025);
    // With no outputs to count, even index 0 is out of range.
    EXPECT_EQ(waveOutOpen(&device, 0, &format, Window.Handle(), 0, CALLBACK_WINDOW), MMSYSERR_BADDEVICEID);
    EXPECT_NE(WaveOutErrorText(MMSYSERR_BADDEVICEID).find("no sound card output number 0"), std::string::npos)
        << WaveOutErrorText(MMSYSERR_BADDEVICEID);
}

// Opens that fail, each with one plain text: what failed on which device, ALSA's reason once
// (not again as the error code's text), and what to do. Its own configuration, whose `default`
// cannot be opened either, and no sound server.
class AlsaWaveOutTexts : public AlsaWaveOut {
protected:
    // Hides the base fixture's set-up, which does not run for this suite, so tests here must not
    // use home_ or outId_.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/tonkarel-alsa-texts-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        textsHome_ = pattern;
        // Remembered before this suite's configuration is applied, so that TearDownTestSuite can
        // put it back for suites that follow in the same process.
        if (const char* before = std::getenv("ALSA_CONFIG_PATH")) configBefore_ = before;
        test::UseNoSoundServer();
        test::TPrivateAlsaConfig alsa(textsHome_);
        alsa.AddDevice("tonkarel_broken", "type hw card 77");
        // In ALSA's syntax the leading "!" replaces an earlier definition instead of merging with
        // it.
        alsa.AddDevice("!default", "type hw card 76");
        alsa.Apply();
    }
    static void TearDownTestSuite() {
        if (configBefore_.empty()) {
            ::unsetenv("ALSA_CONFIG_PATH");
        } else {
            ::setenv("ALSA_CONFIG_PATH", configBefore_.c_str(), 1);
        }
        // Drops the configuration ALSA has cached, so that its next use reads the restored path.
        snd_config_update_free_global();
        fs::remove_all(textsHome_);
    }
    static inline fs::path textsHome_;
    static inline std::string configBefore_;
};

// Counts occurrences that do not overlap. The part must not be empty, or the search would never
// move on.
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

TEST_F(AlsaWaveOutTexts, AFailedOpenSaysWhatFailedWhereWhyOnceAndWhatToDo) {
    struct TRow {
        const char* Case;
        std::string Device;  // empty: WAVE_MAPPER
        MMRESULT Result;
        std::vector<std::string> Said;  // in this order
        std::string Reason;             // ALSA's, exactly once
        std::string CodeText;           // the same reason in the error code's words: not at all
    };
    // The rows cover a name ALSA does not know, a known device whose card is missing, and the
    // mapper, which finds no sound server and then fails on `default`.
    const std::vector<TRow> rows{
        {"unknown name",
         "no_such_device_here",
         MMSYSERR_BADDEVICEID,
         {"ALSA cannot open \"no_such_device_here\": "},
         "Unknown PCM no_such_device_here",
         "No such file or directory"},
        {"fails to open",
         "tonkarel_broken",
         MMSYSERR_BADDEVICEID,
         {"ALSA cannot open \"tonkarel_broken\": "},
         "Invalid card index 77",
         "Invalid argument"},
        {"no server, default fails",
         "",
         MMSYSERR_BADDEVICEID,
         {"no sound server answers", ", and ALSA cannot open \"default\": "},
         "Invalid card index 76",
         "Invalid argument"},
    };
    const WAVEFORMATEX format = Format(1, 8, 22025);
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Case);
        ::testing::internal::CaptureStderr();
        HWAVEOUT device{};
        const UINT id = row.Device.empty() ? WAVE_MAPPER : RegisterWaveOutDeviceName(row.Device);
        const MMRESULT result = waveOutOpen(&device, id, &format, Window.Handle(), 0, CALLBACK_WINDOW);
        // Taken before the listing below, so that it is the text of this open.
        const std::string text = WaveOutErrorText(result);
        ListWaveOutDevices();  // listing makes ALSA complain about every card it cannot find
        // Covers both the open and the listing: ALSA's complaints belong in the error text, not on
        // standard error.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "ALSA spoke on the terminal";

        EXPECT_EQ(result, row.Result) << text;
        EXPECT_EQ(device, HWAVEOUT{});
        std::size_t from = 0;
        for (const std::string& part : row.Said) {
            // Each search starts where the last part was found, so a part that appears only before
            // that place fails.
            from = text.find(part, from);
            ASSERT_NE(from, std::string::npos) << "\"" << part << "\" not in: " << text;
        }
        EXPECT_EQ(Occurrences(text, row.Reason), 1u) << text;
        EXPECT_EQ(Occurrences(text, row.CodeText), 0u) << text;
        // The hint must close the text, after the reason.
        EXPECT_TRUE(text.ends_with("; " + std::string(FindAnOutputHint))) << text;
        EXPECT_EQ(text.find("wave output"), std::string::npos) << "the general words of the code: " << text;
    }
    platform::DispatchPendingMessages();
    // Pending messages are dispatched first, so that a notification sent by mistake would be
    // recorded here.
    EXPECT_TRUE(Window.Received.empty()) << "a refused open notifies nobody";
}

}  // namespace
}  // namespace tonkarel::audio
