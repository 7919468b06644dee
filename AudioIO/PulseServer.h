#pragma once
// Questions to a sound server (PulseAudio, or PipeWire through its pulse server) that are answered
// at once: is one reachable, which sinks does it have, which is its default. Each question
// connects, asks and disconnects on the calling thread, within a short time limit. A server is
// never started for the question (no autospawn).

#include <string>
#include <vector>

namespace tonkarel::audio {

struct TPulseSink {
    std::string Name;         // the server's name for it, e.g. "alsa_output.pci-0000_00_1f.3.analog-stereo"
    std::string Description;  // what a person reads, e.g. "Built-in Audio Analog Stereo"
    bool IsDefault = false;
};

struct TPulseServerState {
    bool Reachable = false;
    std::string Problem;  // why not, when not reachable
    std::vector<TPulseSink> Sinks;
};

TPulseServerState QueryPulseServer();

// The client name the server shows for our streams.
inline constexpr const char* PulseClientName = "Tonkarel";

}  // namespace tonkarel::audio
