#pragma once
// The on-air engine in this process, on the simulated device and the recording key: the device
// plays one buffer each time the engine waits, so a run takes milliseconds and goes the same way
// every time; a test can act after any buffer played (a stop request, a call arriving).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AudioIO/SimulatedWaveOut.h"
#include "keying/RecordingKey.h"
#include "onair/OnAir.h"
#include "signal/SignalState.h"

namespace tonkarel::onair::test {

using Samples = std::vector<signal::Sample>;
inline constexpr std::size_t BufferBytes = 4098;
inline constexpr int Sigint = 2;
inline constexpr int Sigterm = 15;

// Its calls are queued, or arrive one at a time as another thread would announce them; it ends
// when told (a station's never does).
class TTestFeed final : public TCallFeed {
public:
    explicit TTestFeed(std::vector<std::string> queued = {}, bool ended = true);

    // Announced like a reader thread's lines: one call taken in at each Poll.
    void Arrive(std::vector<std::string> calls);
    void End() { ended_ = true; }

    void Attach(platform::HWND window, platform::UINT message) override;
    void Poll() override;
    bool Ended() const override { return ended_ && arriving_.empty(); }
    bool ReadyToStart() const override { return Ready && arriving_.empty(); }
    bool Empty() const override { return queued_.empty(); }
    std::vector<std::string> Queued() const override { return {queued_.begin(), queued_.end()}; }
    std::optional<TFeedProblem> Problem() const override { return ProblemToGive; }
    std::optional<std::uint8_t> Level() const override { return LevelToGive; }
    bool QueueHeld() const override { return false; }
    std::optional<std::string> TakeFirstCall() override;
    void CallRejected(std::string_view, std::string_view) override { ++Rejected; }

    bool Attached = false;
    bool Ready = true;  // once every call has arrived
    int Polls = 0;
    int Rejected = 0;
    std::optional<TFeedProblem> ProblemToGive;
    std::optional<std::uint8_t> LevelToGive;

private:
    platform::HWND window_{};
    platform::UINT message_ = 0;
    bool ended_;
    std::deque<std::string> arriving_;
    std::deque<std::string> queued_;
};

// Everything the engine told its listener, in order.
struct TRecordingListener final : TOnAirListener {
    void Heard(const signal::TTimelineEvent& event) override { Events.push_back(event); }
    void KeyChanged(bool keyed) override { Keyed.push_back(keyed); }
    void Failed(std::string_view text, bool first) override { Failures.push_back({std::string(text), first}); }

    // "on air 123456", "done 123456"
    std::vector<std::string> Lines() const;

    std::vector<signal::TTimelineEvent> Events;
    std::vector<bool> Keyed;
    struct TFailure {
        std::string Text;
        bool First;
    };
    std::vector<TFailure> Failures;
};

class OnAirTest : public ::testing::Test {
protected:
    // Options for the simulated device with nothing keyed; tests change what they test.
    static TOnAirOptions Options(std::size_t leadIn = 0, std::size_t tail = 0);
    // A key line that keys (the recording key stands in for it).
    static keying::TKeyLine KeyedLine();

    // Runs the engine, the device playing one buffer per wait; afterBuffer(n) runs once the n-th
    // buffer has been played.
    TOnAirResult Run(TOnAir& engine, std::function<void(int played)> afterBuffer = {});
    // A stop request to the engine, as the stop signals post it.
    static void Stop(TOnAir& engine, int signalNumber = Sigint);

    // The paging stream as the generator makes it: idle groups, the calls, idle groups.
    static Samples Stream(std::size_t idleBefore, const std::vector<std::string>& calls, std::size_t idleAfter,
                          std::uint8_t amplitude = signal::DefaultAmplitude);
    static std::size_t IdleGroupSamples();
    // The idle groups a TX delay of `milliseconds` takes.
    static std::size_t TxDelayGroups(std::uint32_t milliseconds);

    audio::TSimulatedWaveOut Device;
    std::shared_ptr<keying::TKeyRecord> Key = std::make_shared<keying::TKeyRecord>();
    TRecordingListener Listener;
    int Played = 0;
};

// Opens the recording key of `record` whatever the line.
TKeyOpener RecordingKeyOpener(std::shared_ptr<keying::TKeyRecord> record);

}  // namespace tonkarel::onair::test
