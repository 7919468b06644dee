// The wave-out API's own rules, the same for every driver: argument checks at open, header flags,
// error texts, device names. Run on the simulated device, which shares the rules with ALSA.

#include "AudioIO/SimulatedWaveOut.h"
#include "AudioIO/WaveOut.h"
#include "AudioIO/WaveOutDriver.h"
#include "Mono8.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <ostream>
#include <set>
#include <string>

namespace tonkarel::audio {
namespace {

// Opens the wave-out API on a simulated device and checks result codes, header flags, queued
// notifications, error texts and device names against fixed expectations. Open arguments run as a
// table of cases, each with a fresh TSimulatedWaveOut and a TSilent window, whose handler ignores
// what is dispatched to it. The header test walks one buffer through prepare, write, done and
// unprepare, where each step depends on the flags left by the one before. The remaining tests
// cover text lookup and name registration through free functions, so the state behind them is
// shared rather than held by an object in the test.
struct TSilent : platform::TWinControl {
    void WndProc(platform::TMessage&) override {}
};

// The derived fields agree with each other: 2 channels of 16 bits make a 4-byte frame, and 48000
// frames of 4 bytes make 192000 bytes a second.
constexpr WAVEFORMATEX Stereo16{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};

struct TOpenCase {
    const char* Name;
    WAVEFORMATEX Format;
    DWORD Flags;
    MMRESULT Expected;
};

// Takes the base format by value, so Mono8 itself stays unchanged. The average byte rate is not a
// parameter and keeps the base's value even when rate or channels change.
WAVEFORMATEX With(WAVEFORMATEX f, WORD tag, WORD channels, DWORD rate, WORD align, WORD bits) {
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = align;
    f.wBitsPerSample = bits;
    return f;
}

// Each bad format breaks one rule and keeps the block align consistent otherwise, so the refusal
// can be put down to that rule: 24-bit mono has align 3, three 8-bit channels also have 3. The
// block align row does the reverse, giving 2 where one 8-bit channel needs 1.
const TOpenCase OpenCases[] = {
    {"8-bit mono", Mono8, CALLBACK_WINDOW | WAVE_ALLOWSYNC, MMSYSERR_NOERROR},
    {"16-bit stereo", Stereo16, CALLBACK_WINDOW, MMSYSERR_NOERROR},
    {"no notifications", Mono8, CALLBACK_NULL, MMSYSERR_NOERROR},
    {"not PCM", With(Mono8, 3, 1, 22025, 1, 8), CALLBACK_WINDOW, WAVERR_BADFORMAT},
    {"no channels", With(Mono8, 1, 0, 22025, 0, 8), CALLBACK_WINDOW, WAVERR_BADFORMAT},
    {"three channels", With(Mono8, 1, 3, 22025, 3, 8), CALLBACK_WINDOW, WAVERR_BADFORMAT},
    {"24-bit", With(Mono8, 1, 1, 22025, 3, 24), CALLBACK_WINDOW, WAVERR_BADFORMAT},
    {"no rate", With(Mono8, 1, 1, 0, 1, 8), CALLBACK_WINDOW, WAVERR_BADFORMAT},
    {"block align not the frame size", With(Mono8, 1, 1, 22025, 2, 8), CALLBACK_WINDOW, WAVERR_BADFORMAT},
    {"unknown flag", Mono8, CALLBACK_WINDOW | 0x80, MMSYSERR_INVALFLAG},
    {"format query", Mono8, CALLBACK_WINDOW | WAVE_FORMAT_QUERY, MMSYSERR_NOTSUPPORTED},
    {"callback function", Mono8, 0x30000, MMSYSERR_NOTSUPPORTED},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TOpenCase. A failing case then shows its name instead of a dump of bytes.
void PrintTo(const TOpenCase& c, std::ostream* out) { *out << c.Name; }

class WaveOutOpen : public ::testing::TestWithParam<TOpenCase> {};

TEST_P(WaveOutOpen, ChecksFlagsAndFormat) {
    TSimulatedWaveOut sim;
    TSilent window;
    // Starts as a non-zero handle, so a refused open passes the check below only if it resets the
    // handle to zero.
    HWAVEOUT device = static_cast<HWAVEOUT>(99);
    const WAVEFORMATEX format = GetParam().Format;
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, window.Handle(), 0, GetParam().Flags), GetParam().Expected);
    EXPECT_EQ(device != HWAVEOUT{}, GetParam().Expected == MMSYSERR_NOERROR);
    // A successful open queues one message for the window. Refused opens and CALLBACK_NULL queue
    // none. Comparing the whole flag word works because no row combines CALLBACK_NULL with another
    // flag.
    EXPECT_EQ(platform::QueuedMessageCount(),
              GetParam().Expected == MMSYSERR_NOERROR && GetParam().Flags != CALLBACK_NULL ? 1u : 0u);
    // Delivers the open message while the window still exists, so that it is not left for the
    // count of a later case.
    platform::DispatchPendingMessages();
}

// GoogleTest accepts only letters, digits and underscores here, so "8-bit mono" becomes
// "8_bit_mono". Names must also stay distinct after this replacement.
INSTANTIATE_TEST_SUITE_P(WaveOut, WaveOutOpen, ::testing::ValuesIn(OpenCases), [](const auto& info) {
    std::string name;
    for (const char c : std::string(info.param.Name)) name += std::isalnum(c) ? c : '_';
    return name;
});

TEST(WaveOutOpenTarget, RefusesAGoneWindowANullHandleAndAnUnknownNumber) {
    TSimulatedWaveOut sim;
    auto window = std::make_unique<TSilent>();
    // The handle has to be read before the window is destroyed; afterwards it names a window that
    // no longer exists.
    const HWND gone = window->Handle();
    window.reset();
    HWAVEOUT device{};
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &Mono8, gone, 0, CALLBACK_WINDOW), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutOpen(nullptr, WAVE_MAPPER, &Mono8, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, nullptr, 0, 0, CALLBACK_NULL), MMSYSERR_INVALPARAM);
    // With one device, 0 is the only valid number and 1 is the first one out of range.
    EXPECT_EQ(waveOutGetNumDevs(), 1u);
    EXPECT_EQ(waveOutOpen(&device, 0, &Mono8, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutOpen(&device, 1, &Mono8, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
}

TEST(WaveOutHeaders, FlagsDecideWhatIsAccepted) {
    TSimulatedWaveOut sim;
    HWAVEOUT device{};
    // Opened without notifications, so the header flags and return values are all this test has to
    // go by.
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &Mono8, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    char bytes[4] = {};
    WAVEHDR header{};
    header.lpData = bytes;
    header.dwBufferLength = sizeof bytes;

    EXPECT_EQ(waveOutWrite(device, &header, sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    EXPECT_EQ(waveOutPrepareHeader(device, &header, 32), MMSYSERR_INVALPARAM) << "a size short of the header";
    EXPECT_EQ(waveOutPrepareHeader(device, nullptr, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM);
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    EXPECT_EQ(header.dwFlags, WHDR_PREPARED);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // Flags are compared as a whole, so a stray extra bit fails the test too. While INQUEUE is
    // set, a second write, unprepare and close are all refused, and the device stays open.
    EXPECT_EQ(header.dwFlags, WHDR_PREPARED | WHDR_INQUEUE);
    EXPECT_EQ(waveOutWrite(device, &header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);

    ASSERT_EQ(sim.DeliverDone(), 1u);
    // Completion swaps INQUEUE for DONE and leaves PREPARED set, which is why unprepare is still
    // needed and now succeeds.
    EXPECT_EQ(header.dwFlags, WHDR_PREPARED | WHDR_DONE);
    EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // Unprepare clears PREPARED only; DONE survives it.
    EXPECT_EQ(header.dwFlags, WHDR_DONE);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutPause(HWAVEOUT{}), MMSYSERR_INVALHANDLE);
}

TEST(WaveOutErrorText, EveryResultHasItsOwnTextAndUnknownCodesAreNamed) {
    const MMRESULT known[] = {
        MMSYSERR_NOERROR,     MMSYSERR_ERROR,      MMSYSERR_BADDEVICEID, MMSYSERR_NOTENABLED,   MMSYSERR_ALLOCATED,
        MMSYSERR_INVALHANDLE, MMSYSERR_NODRIVER,   MMSYSERR_NOMEM,       MMSYSERR_NOTSUPPORTED, MMSYSERR_BADERRNUM,
        MMSYSERR_INVALFLAG,   MMSYSERR_INVALPARAM, MMSYSERR_HANDLEBUSY,  WAVERR_BADFORMAT,      WAVERR_STILLPLAYING,
        WAVERR_UNPREPARED,    WAVERR_SYNC};
    std::set<std::string> texts;
    for (const MMRESULT code : known) {
        char text[MAXERRORLENGTH];
        EXPECT_EQ(waveOutGetErrorText(code, text, sizeof text), MMSYSERR_NOERROR) << code;
        EXPECT_GT(std::string(text).size(), 10u) << code;
        // insert reports false for a text already in the set, which catches two codes sharing one
        // wording.
        EXPECT_TRUE(texts.insert(text).second) << "shared text for " << code;
    }
    char text[MAXERRORLENGTH];
    // An unknown code returns an error and still fills the buffer, with the number in the text.
    EXPECT_EQ(waveOutGetErrorText(1234, text, sizeof text), MMSYSERR_BADERRNUM);
    EXPECT_STREQ(text, "Unknown wave output error 1234");
}

TEST(WaveOutErrorText, CutsToTheBufferWithItsTerminatingZero) {
    char text[8];
    std::fill(std::begin(text), std::end(text), 'x');
    // A size of 6 leaves room for five characters and the zero, at indexes 0 to 5. Index 6 must
    // keep its 'x' although the array is longer. A size of 0 has no room even for the zero and is
    // refused.
    EXPECT_EQ(waveOutGetErrorText(WAVERR_UNPREPARED, text, 6), MMSYSERR_NOERROR);
    EXPECT_STREQ(text, "The w");
    EXPECT_EQ(text[6], 'x');
    EXPECT_EQ(waveOutGetErrorText(WAVERR_UNPREPARED, text, 0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveOutGetErrorText(WAVERR_UNPREPARED, nullptr, 8), MMSYSERR_INVALPARAM);
}

TEST(WaveOutErrorText, CarriesTheDetailOfTheLatestFailureUntilTheNextOperation) {
    TSimulatedWaveOut sim;
    SetWaveOutFailureDetail(MMSYSERR_BADDEVICEID, "ALSA cannot open \"x\"");
    // The detail is the whole text: it says what failed, where and why.
    EXPECT_EQ(WaveOutErrorText(MMSYSERR_BADDEVICEID), "ALSA cannot open \"x\"");
    EXPECT_EQ(WaveOutErrorText(MMSYSERR_NOMEM).find("ALSA"), std::string::npos) << "detail of another result";
    // This call fails on its null handle, yet it counts as an operation and drops the stored
    // detail.
    waveOutPause(HWAVEOUT{});
    EXPECT_EQ(WaveOutErrorText(MMSYSERR_BADDEVICEID).find("ALSA"), std::string::npos);
}

TEST(WaveOutDeviceNames, RegisteredNamesGetStableDistinctIds) {
    const UINT plug = RegisterWaveOutDeviceName("plughw:1,0");
    const UINT file = RegisterWaveOutDeviceName("file:FILE=out.raw,FORMAT=raw");
    // Registering the same name again returns the id it already has.
    EXPECT_EQ(RegisterWaveOutDeviceName("plughw:1,0"), plug);
    EXPECT_NE(plug, file);
    EXPECT_NE(plug, WAVE_MAPPER);
    const TWaveOutTarget target = ResolveWaveOutTarget(file);
    EXPECT_EQ(target.Kind, TWaveOutTarget::TKind::Name);
    EXPECT_EQ(target.Name, "file:FILE=out.raw,FORMAT=raw");
    EXPECT_EQ(ResolveWaveOutTarget(WAVE_MAPPER).Kind, TWaveOutTarget::TKind::Mapper);
    // A small number that was not registered resolves to itself as a device number, so registered
    // ids must be told apart from it.
    EXPECT_EQ(ResolveWaveOutTarget(3).Kind, TWaveOutTarget::TKind::Number);
    EXPECT_EQ(ResolveWaveOutTarget(3).Number, 3u);
}

}  // namespace
}  // namespace tonkarel::audio
