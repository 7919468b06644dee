#pragma once
// `tonkarel-cli play` at work: the audio component and the signal generator run on the main
// thread, which pumps the window messages that carry the device's notifications, the calls of
// its feed (see PlayCallFeed.h) and the stop signals, exactly as the window's thread would.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AudioIO/WaveOut.h"
#include "keying/KeyControl.h"
#include "keying/KeyLine.h"
#include "signal/CallSource.h"
#include "signal/PlayedTimeline.h"
#include "signal/SignalState.h"

namespace tonkarel::cli {

class TPlayCallFeed;
class TPlaySampleSource;

// A station streams without end: calls come from its own queue instead of the arguments and
// standard input, the idle pattern fills every pause, and a stop lets the call being sent finish
// before the device drains.
struct TStationStream {
    signal::TCallSource* Calls = nullptr;  // required; owned by the station
    // The level for the next fill.
    std::function<std::uint8_t()> Amplitude;
    // A call taken from Calls went on air or was wholly played; the timeline's ids count the calls
    // taken, 0 being the first.
    std::function<void(const signal::TTimelineEvent& event)> Heard;
    // The transmitter was keyed (true) or released.
    std::function<void(bool keyed)> KeyChanged;
};

struct TPlaySettings {
    std::uint32_t DeviceId = audio::WAVE_MAPPER;
    std::uint8_t Amplitude = signal::DefaultAmplitude;
    bool HoldQueue = false;  // only the idle pattern is sent
    bool ReadInput = true;   // more calls come from standard input
    // Start only once standard input has ended (or a full inbox of it is queued), so that the
    // stream is the same however fast the input arrives.
    bool InputFirst = false;
    std::vector<std::string> Calls;  // call numbers, already checked
    // Where the calls come from instead of Calls and standard input (HoldQueue and ReadInput are
    // then the feed's business); the caller keeps it until PlayLive returns.
    TPlayCallFeed* Feed = nullptr;
    // What is streamed in place of the call generator (a calibration tone, say): no lead-in, no
    // calls; playing ends once it has ended and its last buffer has been handed to the device.
    // The caller keeps it until PlayLive returns.
    TPlaySampleSource* Samples = nullptr;
    // How the transmitter is keyed, and when: keyed before the stream (or, in calls mode, before
    // each lead-in), unkeyed the tail after the last sample has been played.
    keying::TKeyLine Ptt = keying::TNoKeyLine{};
    keying::TKeyTiming Keying;
    std::size_t LeadIn = 1;  // idle groups before the first call (at least the TX delay's)
    std::size_t Tail = 1;    // idle groups after the last call before --once finishes
    // "on air CALL" and "sent CALL" on standard output as the device reports each call's buffers played.
    bool Verbose = false;
    // A stop lets the call being sent finish, with the tail after it, before the device drains, as
    // a station's does; a second stop still cuts the sound off at once.
    bool FinishCallOnStop = false;
    // Each call taken from the feed went on air or was wholly played, as the device reports its
    // buffers played; the timeline's ids count the calls taken, 0 being the first.
    std::function<void(const signal::TTimelineEvent& event)> Heard;
    std::optional<TStationStream> Station;  // set for `serve`; ReadInput, Calls and Feed are then unused
};

// Plays until the input has ended, the queue is empty and the last call has been handed to the
// device, or until a stop signal; then lets the device drain and close. Returns when all went
// well; otherwise throws TCommandError with the one line to report and the exit status.
void PlayLive(const TPlaySettings& settings);

}  // namespace tonkarel::cli
