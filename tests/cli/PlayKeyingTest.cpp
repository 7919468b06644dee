// play keying the transmitter end to end: a real rigctld's dummy rig read back while play runs,
// signals and the timeout, a key that cannot be opened; and the idle pattern that a private
// PulseAudio null sink's monitor carries before the first call's first tone.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include "Rigctld.h"
#include "RunProgram.h"
#include "SoundServerHome.h"
#include "support/PrivateAlsaConfig.h"
#include "support/PrivatePulseServer.h"

namespace tonkarel::cli::test {
namespace {

// ALSA's file plugin over null as the device tonkarel_out of an ALSA configuration of the test's
// own, and no sound server: play is given --device tonkarel_out.
constexpr const char* CaptureDevice = "tonkarel_out";

void UseCaptureDevice(const std::filesystem::path& folder, const std::filesystem::path& captured) {
    tonkarel::test::UseNoSoundServer();
    tonkarel::test::TPrivateAlsaConfig alsa(folder);
    alsa.AddFileDevice(CaptureDevice, captured);
    alsa.Apply();
    unsetenv("XDG_CONFIG_HOME");
}

// Whether rigctld reported PTT on at any time before the program ended; it is asked every few
// milliseconds, with a pause between questions that leaves rigctld to the program as well.
bool KeyedWhileItRan(const keying::test::TRigctld& rigctld, TRunningProgram& program) {
    bool seenOn = false;
    while (!program.HasEnded()) {
        seenOn = seenOn || rigctld.Ptt() == true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return seenOn;
}

// play keys a real rigctld's dummy rig around the call: PTT on while playing, off once it ends.
// ALSA's file plugin over null (a device of a private ALSA configuration) is not paced, so playing takes a
// few tenths of a second; a tail of a second keeps the key up long enough to be seen on a loaded
// machine, and the test asks rigctld for the PTT all the while.
TEST(PlayKeying, RigIsKeyedWhilePlayingAndUnkeyedAfter) {
    keying::test::TRigctld rigctld;
    ASSERT_NE(rigctld.Port(), 0) << "rigctld (libhamlib-utils) could not be started";
    TScratchDirectory home;
    const std::filesystem::path captured = home.Path() / "out.raw";
    UseCaptureDevice(home.Path(), captured);
    TRunOptions options = RunOptionsIn(home);
    options.Stdin = "";
    // rigctld may take a moment to answer its first question.
    for (int i = 0; i < 200 && !rigctld.Ptt().has_value(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(rigctld.Ptt(), false);
    TRunningProgram play(TONKAREL_CLI_PATH,
                         {"play", "--device", CaptureDevice, "--ptt", rigctld.KeyLine(), "--txdelay", "300", "--txtail",
                          "1000", "--once", "123456"},
                         options);
    const bool seenOn = KeyedWhileItRan(rigctld, play);
    const TProgramRun run = play.Wait();
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_TRUE(seenOn) << "rigctld never reported PTT on while play ran";
    EXPECT_EQ(rigctld.Ptt(), false) << "left keyed";
    EXPECT_GT(std::filesystem::file_size(captured), 0u);
}

// A folder of its own whose ALSA device tonkarel_out is the file plugin over null, for one test.
class TPlayHome {
public:
    TPlayHome() { UseCaptureDevice(home_.Path(), Captured()); }
    std::filesystem::path Captured() const { return home_.Path() / "out.raw"; }
    TRunOptions Options() const {
        TRunOptions options;
        options.WorkingDirectory = home_.Path();
        options.Stdin = "";
        return options;
    }

private:
    TScratchDirectory home_;
};

// Ends the test's wait for rigctld to report PTT on, or gives up after two seconds.
bool WaitForPtt(const keying::test::TRigctld& rigctld, TRunningProgram& program) {
    for (int i = 0; i < 400 && !program.HasEnded(); ++i) {
        if (rigctld.Ptt() == true) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(PlayKeying, SigtermUnkeysAfterTheDrain) {
    keying::test::TRigctld rigctld;
    ASSERT_NE(rigctld.Port(), 0) << "rigctld (libhamlib-utils) could not be started";
    const TPlayHome home;
    // The queue is held back, so only a signal ends playing.
    TRunningProgram play(TONKAREL_CLI_PATH,
                         {"play", "--device", CaptureDevice, "--ptt", rigctld.KeyLine(), "--pause-queue", "123456"},
                         home.Options());
    if (!WaitForPtt(rigctld, play)) {
        const TProgramRun early = play.Wait();
        FAIL() << "rigctld never reported PTT on; play ended with " << early.ExitStatus << ": " << early.Stderr;
    }
    play.Signal(SIGTERM);
    const TProgramRun run = play.Wait();
    EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(rigctld.Ptt(), false) << "left keyed after SIGTERM";
}

TEST(PlayKeying, TimeoutUnkeysAndStopsWithStatus1) {
    keying::test::TRigctld rigctld;
    ASSERT_NE(rigctld.Port(), 0) << "rigctld (libhamlib-utils) could not be started";
    const TPlayHome home;
    const TProgramRun run = RunProgram(
        TONKAREL_CLI_PATH,
        {"play", "--device", CaptureDevice, "--ptt", rigctld.KeyLine(), "--timeout", "1", "--pause-queue", "123456"},
        home.Options());
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_NE(run.Stderr.find("transmit timeout: keyed for 1 s without a break; unkeyed and stopped"),
              std::string::npos)
        << run.Stderr;
    EXPECT_EQ(rigctld.Ptt(), false);
}

// The key comes up on every way out: a device that fails while streaming, and calls mode's hold.
TEST(PlayKeying, UnkeyedAfterADeviceFailureAndAfterCallsModesHold) {
    keying::test::TRigctld rigctld;
    ASSERT_NE(rigctld.Port(), 0) << "rigctld (libhamlib-utils) could not be started";
    {
        const TPlayHome home;
        // The file plugin opens and then fails at its first write.
        tonkarel::test::TPrivateAlsaConfig alsa(home.Options().WorkingDirectory);
        alsa.AddDevice(CaptureDevice, "type file slave.pcm \"null\" file \"/dev/full\" format \"raw\"");
        alsa.Apply();
        const TProgramRun run = RunProgram(
            TONKAREL_CLI_PATH, {"play", "--device", CaptureDevice, "--ptt", rigctld.KeyLine(), "--once", "123456"},
            home.Options());
        EXPECT_EQ(run.ExitStatus, 1) << run.Stderr;
        EXPECT_EQ(rigctld.Ptt(), false) << "left keyed after the device failed";
    }
    {
        // Paced by a sink's clock, so that the short keyed stretch of calls mode is seen.
        const TSoundServerHome sound;
        TRunOptions options;
        options.WorkingDirectory = sound.Home();
        options.Stdin = "";
        TRunningProgram play(
            TONKAREL_CLI_PATH,
            {"play", "--ptt", rigctld.KeyLine(), "--keymode", "calls", "--hold", "0.2", "--once", "123456"}, options);
        const bool seenOn = KeyedWhileItRan(rigctld, play);
        const TProgramRun run = play.Wait();
        EXPECT_EQ(run.ExitStatus, 0) << run.Stderr;
        EXPECT_TRUE(seenOn) << "calls mode never keyed";
        EXPECT_EQ(rigctld.Ptt(), false);
    }
}

TEST(PlayKeying, AKeyThatCannotBeOpenedSendsNothing) {
    TScratchDirectory home;
    const std::filesystem::path captured = home.Path() / "out.raw";
    UseCaptureDevice(home.Path(), captured);
    const TProgramRun run =
        RunProgram(TONKAREL_CLI_PATH,
                   {"play", "--device", CaptureDevice, "--ptt", "serial:/dev/ttyNOTHERE5:RTS", "--once", "123456"},
                   RunOptionsIn(home));
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(run.Stderr,
              "tonkarel-cli: cannot open serial port /dev/ttyNOTHERE5: No such file or directory; check "
              "the name; is the device plugged in?\n");
    EXPECT_FALSE(std::filesystem::exists(captured)) << "the sound device was opened";
}

// Which of the stream's tones is strongest in each 20 ms of a recording of the sink's monitor
// (unsigned 8-bit mono at the stream's own rate), by the Goertzel power at each tone; 0 where the
// recording is all but silent.
constexpr int MonitorRate = 22025;
constexpr int WindowSamples = 441;  // 20.02 ms
constexpr std::array<int, 12> Tones{980, 903, 833, 767, 707, 652, 601, 554, 511, 471, 1063, 1153};

std::vector<int> StrongestTones(const std::vector<std::uint8_t>& bytes) {
    std::vector<double> samples(bytes.size());
    std::transform(bytes.begin(), bytes.end(), samples.begin(), [](std::uint8_t b) { return double(b) - 128; });
    std::vector<int> tones;
    for (std::size_t at = 0; at + WindowSamples <= samples.size(); at += WindowSamples) {
        double energy = 0;
        for (int i = 0; i < WindowSamples; ++i) energy += samples[at + i] * samples[at + i];
        int strongest = 0;
        double best = 0;
        for (int tone : Tones) {
            const double k = 2 * std::cos(2 * std::numbers::pi * tone / MonitorRate);
            double s1 = 0, s2 = 0;
            for (int i = 0; i < WindowSamples; ++i) {
                const double s0 = samples[at + i] + k * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
            if (power > best) {
                best = power;
                strongest = tone;
            }
        }
        tones.push_back(energy / WindowSamples > 1.0 ? strongest : 0);
    }
    return tones;
}

// On a paced sink, as a listener hears it: the TX delay of 300 ms is at least that much idle
// pattern (here one whole group, 800 ms) between the start of the sound and the call's first tone.
TEST(PlayKeying, SinkMonitorCarriesTheTxDelayOfIdleBeforeTheFirstTone) {
    keying::test::TRigctld rigctld;
    ASSERT_NE(rigctld.Port(), 0) << "rigctld (libhamlib-utils) could not be started";
    const TSoundServerHome sound;
    // Recording from the moment the monitor's stream is connected, before play starts.
    tonkarel::test::TMonitorRecording heard = sound.Server().Record();
    ASSERT_TRUE(heard.Running());
    TRunOptions options;
    options.WorkingDirectory = sound.Home();
    options.Stdin = "";
    const TProgramRun run = RunProgram(
        TONKAREL_CLI_PATH, {"play", "--ptt", rigctld.KeyLine(), "--txdelay", "300", "--once", "123456"}, options);
    const std::vector<std::uint8_t> bytes = heard.Stop();
    ASSERT_EQ(run.ExitStatus, 0) << run.Stderr;
    EXPECT_EQ(rigctld.Ptt(), false);

    const std::vector<int> tones = StrongestTones(bytes);
    // The call's first digit, 1, is 903 Hz, 100 ms long: three windows of it in a row at least (the
    // window where the sound starts, part silence and part onset, may read as any tone); the idle
    // pattern is the repeat (1063 Hz) and idle (1153 Hz) tones.
    constexpr std::array<int, 3> digitOne{903, 903, 903};
    const auto firstTone = std::search(tones.begin(), tones.end(), digitOne.begin(), digitOne.end());
    ASSERT_NE(firstTone, tones.end()) << "the call's first tone is not on the monitor";
    std::size_t idleWindows = 0;
    for (auto it = std::make_reverse_iterator(firstTone); it != tones.rend() && (*it == 1063 || *it == 1153); ++it)
        ++idleWindows;
    EXPECT_GE(idleWindows * 20, 300u) << "ms of idle pattern before the first tone";
    EXPECT_LE(idleWindows * 20, 900u) << "more idle than one group before the first tone";
}

}  // namespace
}  // namespace tonkarel::cli::test
