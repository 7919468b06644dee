#pragma once
// Questions to a sound server (PulseAudio, or PipeWire through its pulse server) that are answered
// at once: is one reachable, which sinks and sources does it have, which are its defaults. Each question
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

// A source records: a microphone or line input, or a sink's monitor ("transmitter.monitor", what
// goes out on that sink).
struct TPulseSource {
    std::string Name;
    std::string Description;  // "Monitor of Transmitter"
    bool IsDefault = false;
};

struct TPulseServerState {
    bool Reachable = false;
    std::string Problem;  // why not, when not reachable
    std::vector<TPulseSink> Sinks;
    std::vector<TPulseSource> Sources;
};

TPulseServerState QueryPulseServer();

// The client name the server shows for our streams.
inline constexpr const char* PulseClientName = "Tonkarel";

}  // namespace tonkarel::audio
