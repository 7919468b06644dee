#pragma once
// `tonkarel-cli play` at work: the audio component and the signal generator run on the main
// thread, which pumps the window messages that carry the device's notifications, the lines of
// standard input and the stop signals, exactly as the window's thread would.

#include <cstdint>
#include <string>
#include <vector>

#include "AudioIO/WaveOut.h"
#include "signal/SignalState.h"

namespace tonkarel::cli {

struct TPlaySettings {
    std::uint32_t DeviceId = audio::WAVE_MAPPER;
    std::uint8_t Amplitude = signal::DefaultAmplitude;
    bool HoldQueue = false;   // only the idle pattern is sent
    bool ReadInput = true;    // more calls come from standard input
    // Start only once standard input has ended (or a full inbox of it is queued), so that the
    // stream is the same however fast the input arrives.
    bool InputFirst = false;
    std::vector<std::string> Calls;  // call numbers, already checked
};

// Plays until the input has ended, the queue is empty and the last call has been handed to the
// device, or until a stop signal; then lets the device drain and close. Returns when all went
// well; otherwise throws TCommandError with the one line to report and the exit status.
void PlayLive(const TPlaySettings& settings);

}  // namespace tonkarel::cli
