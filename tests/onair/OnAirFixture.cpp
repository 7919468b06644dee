/*
 * Drives the engine in one thread by replacing its key opener and its wait. Each wait delivers one
 * finished buffer and then runs the test's callback, where calls can arrive or a stop be posted.
 * The feed announces calls through window messages, and expected streams come from the same
 * generator functions the tests can compare against.
 */
#include "OnAirFixture.h"

#include <algorithm>
#include <thread>

#include "signal/ToneGroups.h"

namespace tonkarel::onair::test {

TTestFeed::TTestFeed(std::vector<std::string> queued, bool ended)
    : ended_(ended), queued_(queued.begin(), queued.end()) {}

void TTestFeed::Arrive(std::vector<std::string> calls) {
    for (std::string& call : calls) arriving_.push_back(std::move(call));
    // Before Attach() there is no window to post to; Attach() then makes up for the missed
    // announcement.
    if (Attached) platform::PostMessage(window_, message_);
}

void TTestFeed::Attach(platform::HWND window, platform::UINT message) {
    window_ = window;
    message_ = message;
    Attached = true;
    if (!arriving_.empty()) platform::PostMessage(window_, message_);
}

void TTestFeed::Poll() {
    ++Polls;
    if (arriving_.empty()) return;
    queued_.push_back(arriving_.front());
    arriving_.pop_front();
    // Posted even after the last call: two arrivals take three polls, the third finding nothing
    // and ending the chain.
    platform::PostMessage(window_, message_);
}

std::optional<std::string> TTestFeed::TakeFirstCall() {
    if (queued_.empty()) return std::nullopt;
    std::string call = queued_.front();
    queued_.pop_front();
    return call;
}

std::vector<std::string> TRecordingListener::Lines() const {
    std::vector<std::string> lines;
    // Any step other than OnAir is written as "done".
    for (const signal::TTimelineEvent& event : Events)
        lines.push_back((event.Step == signal::TTimelineStep::OnAir ? "on air " : "done ") + event.Entry.Label);
    return lines;
}

TOnAirOptions OnAirTest::Options(std::size_t leadIn, std::size_t tail) {
    TOnAirOptions options;
    options.LeadIn = leadIn;
    options.Tail = tail;
    options.Keying.TxTail = std::chrono::milliseconds(0);
    return options;
}

keying::TKeyLine OnAirTest::KeyedLine() { return keying::TCm108KeyLine{}; }

TOnAirResult OnAirTest::Run(TOnAir& engine, std::function<void(int played)> afterBuffer) {
    // Counted from zero for each run, so a test can run several engines. The opener and the wait
    // must be in place before engine.Run().
    Played = 0;
    engine.UseKeyOpener(RecordingKeyOpener(Key));
    engine.UseWait([this, afterBuffer](std::chrono::milliseconds longest) {
        if (Device.DeliverDone(1) == 1) {
            ++Played;
            if (afterBuffer) afterBuffer(Played);
            return;
        }
        // Nothing to play: only the key's clock can move things on.
        std::this_thread::sleep_for(std::min(longest, std::chrono::milliseconds(2)));
    });
    return engine.Run();
}

void OnAirTest::Stop(TOnAir& engine, int signalNumber) {
    // Only posted, so a callback may call it in the middle of a wait; the engine acts on it when
    // it next handles its messages.
    platform::PostMessage(engine.Window(), TOnAir::StopMessage, static_cast<platform::WPARAM>(signalNumber));
}

Samples OnAirTest::Stream(std::size_t idleBefore, const std::vector<std::string>& calls, std::size_t idleAfter,
                          std::uint8_t amplitude) {
    signal::TSignalState state;
    state.ToneTable = signal::EurosignalToneTable;
    state.Amplitude = amplitude;
    state.SampleRate = signal::DefaultSampleRate;
    for (std::size_t i = 0; i < idleBefore; ++i) signal::AppendIdleGroup(state);
    for (const std::string& call : calls) signal::AppendCallGroup(state, call);
    for (std::size_t i = 0; i < idleAfter; ++i) signal::AppendIdleGroup(state);
    // The view refers to samples held by the local state, so they are copied out before it goes.
    const auto held = state.PendingSamples.view();
    return Samples(held.begin(), held.end());
}

std::size_t OnAirTest::IdleGroupSamples() { return Stream(1, {}, 0).size(); }

std::size_t OnAirTest::TxDelayGroups(std::uint32_t milliseconds) {
    const std::size_t samples = std::size_t{milliseconds} * signal::DefaultSampleRate / 1000;
    // Rounds up, so that the idle covers the whole delay: if a group had 1000 samples, 2000 would
    // take 2 groups and 2001 would take 3. A delay of zero takes none.
    return (samples + IdleGroupSamples() - 1) / IdleGroupSamples();
}

TKeyOpener RecordingKeyOpener(std::shared_ptr<keying::TKeyRecord> record) {
    // The record is shared, not copied, so a test can read it after the engine has destroyed its
    // key. A test that replaces Key must do so before Run().
    return [record](const keying::TKeyLine&) {
        return keying::TOpenedKey{std::make_unique<keying::TRecordingKey>(record), std::nullopt};
    };
}

}  // namespace tonkarel::onair::test
