#pragma once
// tonkarel-cli play and devices end to end on the real ALSA backend, without a sound card: an ALSA
// configuration of the test's own names a device tonkarel_out, ALSA's `file` plugin over its `null`
// device, which play is given with --device, so every byte the program hands to the sound system
// lands in a file and is compared with the signal generator's stream. The null device is not
// paced: these tests assert bytes and order, never timing. PlayOnServer plays to a PulseAudio
// server of the test's own instead.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AudioIO/TAudioOut.h"
#include "RunProgram.h"
#include "signal/SignalState.h"
#include "signal/ToneGroups.h"
#include "support/PrivateAlsaConfig.h"
#include "support/PrivatePulseServer.h"

namespace tonkarel::cli::test {

namespace fs = std::filesystem;
using Samples = std::vector<signal::Sample>;

inline constexpr std::size_t BufferBytes = 4098;

inline signal::TSignalState FreshState(std::uint8_t amplitude) {
    signal::TSignalState state;
    state.ToneTable = signal::EurosignalToneTable;
    state.Amplitude = amplitude;
    state.SampleRate = signal::DefaultSampleRate;
    return state;
}

inline Samples Held(const signal::TSignalState& state) {
    const auto held = state.PendingSamples.view();
    return Samples(held.begin(), held.end());
}

// The generator's stream for the calls, after `leadIn` idle groups and followed by `tail` more.
inline Samples Stream(const std::vector<std::string>& calls, std::size_t tail = 0,
                      std::uint8_t amplitude = signal::DefaultAmplitude, std::size_t leadIn = 0) {
    signal::TSignalState state = FreshState(amplitude);
    for (std::size_t i = 0; i < leadIn; ++i) signal::AppendIdleGroup(state);
    for (const auto& call : calls) signal::AppendCallGroup(state, call);
    for (std::size_t i = 0; i < tail; ++i) signal::AppendIdleGroup(state);
    return Held(state);
}

inline std::size_t WholeBuffers(std::size_t samples) { return (samples + BufferBytes - 1) / BufferBytes * BufferBytes; }

// In one read: a long run captures some 90 MB, too many to take byte by byte under the sanitizers.
inline Samples ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    Samples bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Splits a captured stream into its groups: idle groups anywhere, the expected calls in order, each
// whole. Returns the calls found, in order; the stream may end inside an idle group.
inline std::vector<std::string> CallsInStream(const Samples& stream, const std::vector<std::string>& expected) {
    signal::TSignalState idleState = FreshState(signal::DefaultAmplitude);
    signal::AppendIdleGroup(idleState);
    const Samples idle = Held(idleState);
    std::vector<std::string> found;
    std::size_t at = 0;
    while (at < stream.size()) {
        const auto rest = static_cast<std::size_t>(stream.size() - at);
        const auto here = stream.begin() + static_cast<std::ptrdiff_t>(at);
        if (found.size() < expected.size()) {
            const Samples call = Stream({expected[found.size()]});
            if (call.size() <= rest && std::equal(call.begin(), call.end(), here)) {
                found.push_back(expected[found.size()]);
                at += call.size();
                continue;
            }
        }
        const std::size_t compared = std::min(idle.size(), rest);
        if (!std::equal(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(compared), here)) {
            ADD_FAILURE() << "neither an idle group nor the next call at sample " << at;
            break;
        }
        at += compared;
    }
    return found;
}

// Every test gets an ALSA configuration of its own whose device tonkarel_out writes to Captured(),
// and no sound server.
class PlayCommand : public ::testing::Test {
protected:
    void SetUp() override {
        tonkarel::test::UseNoSoundServer();
        UseAlsaDevice(FileDevice());
    }

    std::string FileDevice() const {
        return "type file slave.pcm \"null\" file \"" + Captured().string() + "\" format \"raw\"";
    }

    // tonkarel_out becomes pcm.tonkarel_out { body }.
    void UseAlsaDevice(const std::string& body) const {
        tonkarel::test::TPrivateAlsaConfig alsa(home_.Path());
        alsa.AddDevice(Device, body);
        alsa.Apply();
    }

    static constexpr const char* Device = "tonkarel_out";

    fs::path Captured() const { return home_.Path() / "out.raw"; }

    TProgramRun Cli(const std::vector<std::string>& arguments, const std::string& input = "") const {
        TRunOptions options;
        options.WorkingDirectory = home_.Path();
        options.Stdin = input;
        return RunProgram(TONKAREL_CLI_PATH, arguments, options);
    }

    // Starts the program with empty input, waits until the device has received bytes, sends the
    // signal `times` times in a row and waits for the program to end.
    TProgramRun CliStoppedBySignal(const std::vector<std::string>& arguments, int signalNumber, int times) const {
        TRunOptions options;
        options.WorkingDirectory = home_.Path();
        TRunningProgram program(TONKAREL_CLI_PATH, arguments, options);
        std::error_code ignored;
        while (!program.HasEnded()) {
            if (fs::exists(Captured(), ignored) && fs::file_size(Captured(), ignored) > 0) {
                for (int i = 0; i < times; ++i) program.Signal(signalNumber);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return program.Wait();
    }

    TScratchDirectory home_;
};

// play sends one idle group before the first call and, with --once, one after the last, as render
// does by default: --once ends right after the buffer that holds that tail's final sample. The
// captured bytes are the stream up to there, whole buffers, and whatever the last buffer needed beyond.
inline void ExpectOnceStream(const Samples& captured, const std::vector<std::string>& calls,
                             std::uint8_t amplitude = signal::DefaultAmplitude) {
    // The stream generated once: where the tail ends, then one idle group more for the rest of the last buffer.
    signal::TSignalState state = FreshState(amplitude);
    signal::AppendIdleGroup(state);
    for (const auto& call : calls) signal::AppendCallGroup(state, call);
    signal::AppendIdleGroup(state);
    const std::size_t callSamples = state.PendingSamples.view().size();
    signal::AppendIdleGroup(state);
    const auto expected = state.PendingSamples.view();
    ASSERT_EQ(captured.size(), WholeBuffers(callSamples)) << "not whole buffers, or not ended after the last call";
    EXPECT_TRUE(std::equal(captured.begin(), captured.end(), expected.begin())) << "the bytes differ from the stream";
}

// play and devices on a PulseAudio server of the test's own, heard through its null sinks'
// monitors. The sinks run at the stream's own format, so the bytes arrive unchanged.
class PlayOnServer : public PlayCommand {
protected:
    void SetUp() override {
        PlayCommand::SetUp();
        ASSERT_TRUE(Server.Running()) << Server.Problem();
        Server.UseForThisProcess();
    }

    // How many samples at the start of `expected` the recording misses, if all of it from its
    // first 100 ms on is there byte for byte; nullopt when it is not.
    static std::optional<std::size_t> MissingAtStart(const Samples& heard, const Samples& expected) {
        const auto firstTone = static_cast<std::ptrdiff_t>(std::min<std::size_t>(22025 / 10, expected.size()));
        const auto rest = std::search(heard.begin(), heard.end(), expected.begin() + firstTone, expected.end());
        if (rest == heard.end()) return std::nullopt;
        // Back from there, as far as the first tone goes on matching.
        std::ptrdiff_t matched = 0;
        while (matched < firstTone && rest - matched > heard.begin() &&
               *(rest - matched - 1) == expected[static_cast<std::size_t>(firstTone - matched - 1)])
            ++matched;
        return static_cast<std::size_t>(firstTone - matched);
    }

    tonkarel::test::TPrivatePulseServer Server{
        {tonkarel::test::TNullSink{}, tonkarel::test::TNullSink{"speakers", "Desk speakers"}}};
};

}  // namespace tonkarel::cli::test
