// The live player with a call feed of its own making, as scan or a station would give it, playing
// in this process to ALSA's file plugin over the null device (a device name, not the default).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AudioIO/WaveOut.h"
#include "RunProgram.h"
#include "cli/CliError.h"
#include "cli/LiveRun.h"
#include "onair/CallFeed.h"
#include "onair/OnAir.h"
#include "signal/ToneGroups.h"

namespace tonkarel::cli::test {
namespace {

using Samples = std::vector<signal::Sample>;
// The player writes whole buffers, so the captured file's length is expected to be a multiple of
// this.
constexpr std::size_t PlayerBufferBytes = 4098;

// Its calls arrive one at a time, each announced by a message, as another thread would post it;
// then it has ended.
class TScriptedFeed final : public onair::TCallFeed {
public:
    explicit TScriptedFeed(std::vector<std::string> calls) : arriving_(calls.begin(), calls.end()) {}

    void Attach(platform::HWND window, platform::UINT message) override {
        window_ = window;
        message_ = message;
        Attached = true;
        // This first message announces no call; it starts the chain that Poll carries on.
        platform::PostMessage(window_, message_);
    }
    // Moves one call per poll and posts a message for the next. With three calls the third poll
    // still posts, and the poll after it finds nothing and posts nothing, which ends the chain.
    void Poll() override {
        ++Polls;
        if (!arriving_.empty()) {
            queued_.push_back(arriving_.front());
            arriving_.pop_front();
            platform::PostMessage(window_, message_);
        }
    }
    // True once nothing more will arrive, even while calls still wait in the queue; Empty tells
    // about those.
    bool Ended() const override { return arriving_.empty(); }
    // Holding the start back until every call is queued keeps idle groups from slipping in between
    // calls that arrive late.
    bool ReadyToStart() const override { return Ended(); }
    bool Empty() const override { return queued_.empty(); }
    std::vector<std::string> Queued() const override { return {queued_.begin(), queued_.end()}; }
    std::optional<onair::TFeedProblem> Problem() const override { return ProblemToGive; }

    bool QueueHeld() const override { return false; }
    std::optional<std::string> TakeFirstCall() override {
        if (queued_.empty()) return std::nullopt;
        std::string call = queued_.front();
        queued_.pop_front();
        return call;
    }
    void CallRejected(std::string_view, std::string_view) override { ++Rejected; }

    bool Attached = false;
    int Polls = 0;
    int Rejected = 0;
    std::optional<onair::TFeedProblem> ProblemToGive;

private:
    platform::HWND window_{};
    platform::UINT message_ = 0;
    std::deque<std::string> arriving_;
    std::deque<std::string> queued_;
};

// Builds the expected stream directly from the signal functions, without the player. The samples
// are copied out because the view refers to a state that ends with this function.
Samples CallsStream(const std::vector<std::string>& calls, std::size_t idleAfter) {
    signal::TSignalState state;
    state.ToneTable = signal::EurosignalToneTable;
    state.Amplitude = signal::DefaultAmplitude;
    state.SampleRate = signal::DefaultSampleRate;
    for (const auto& call : calls) signal::AppendCallGroup(state, call);
    for (std::size_t i = 0; i < idleAfter; ++i) signal::AppendIdleGroup(state);
    const auto held = state.PendingSamples.view();
    return Samples(held.begin(), held.end());
}

onair::TOnAirOptions FileDeviceSettings(const std::filesystem::path& captured) {
    onair::TOnAirOptions settings;
    // The raw format has no header, so the file's bytes can be compared with the samples one for
    // one.
    settings.DeviceId = audio::RegisterWaveOutDeviceName("file:FILE=" + captured.string() + ",FORMAT=raw");
    settings.StartWhenFeedReady = true;
    // Without lead-in, tail or keying delay the first call begins at the first byte of the file.
    settings.LeadIn = 0;
    settings.Tail = 0;
    settings.Keying.TxDelay = std::chrono::milliseconds(0);  // no idle lead-in for a transmitter
    return settings;
}

// The engine is declared last and so destroyed first, while the listener and feed it was given
// still exist.
void PlayLive(const onair::TOnAirOptions& options, onair::TCallFeed& feed) {
    TLiveListener listener;
    onair::TOnAir engine(options, feed, listener);
    RunLive(engine);
}

TEST(PlayCallFeed, TheStreamIsTheFeedsCallsInOrder) {
    TScratchDirectory directory;
    const auto captured = directory.Path() / "out.raw";
    const std::vector<std::string> calls{"123456", "112233", "989898"};
    TScriptedFeed feed(calls);
    PlayLive(FileDeviceSettings(captured), feed);
    EXPECT_TRUE(feed.Attached);
    // Each poll lets in one call, so three calls need at least three polls.
    EXPECT_GE(feed.Polls, 3);

    std::ifstream in(captured, std::ios::binary);
    const Samples written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The length without idle, rounded up to whole buffers below: 4099 samples would give (4099 +
    // 4097) / 4098 = 2 buffers, or 8196 bytes.
    const std::size_t callSamples = CallsStream(calls, 0).size();
    // The calls, whole buffers of them, and what the last one needed beyond.
    ASSERT_EQ(written.size(), (callSamples + PlayerBufferBytes - 1) / PlayerBufferBytes * PlayerBufferBytes);
    // The idle group covers the rest of the last buffer. The comparison runs over the length of
    // the written file, so the expected stream must be at least that long.
    const Samples expected = CallsStream(calls, 1);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), expected.begin()));
}

TEST(PlayCallFeed, TheFeedsProblemEndsTheRunWithItsLineAndStatus) {
    TScratchDirectory directory;
    TScriptedFeed feed({"123456"});
    feed.ProblemToGive = onair::TFeedProblem{"the range ended early", 3};
    try {
        PlayLive(FileDeviceSettings(directory.Path() / "out.raw"), feed);
        // Reached only if the run returns normally, which would mean that the feed's problem was
        // lost.
        ADD_FAILURE() << "no error";
    } catch (const TCommandError& error) {
        EXPECT_EQ(std::string(error.what()), "the range ended early");
        EXPECT_EQ(error.ExitStatus, 3);
    }
}

}  // namespace
}  // namespace tonkarel::cli::test
