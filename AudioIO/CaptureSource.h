#pragma once
// Live input for the receiver: samples from a sound server's source (a microphone, a line input, or
// a sink's monitor, which carries what went out on that sink) or from an ALSA capture device, as
// mono float blocks (full scale is 1) at the rate the device gives.
//
// Names follow the outputs' rules:
//   ""              the default input: the sound server's default source when a server answers,
//                   else ALSA's "default"
//   "pulse:NAME"    a source of the sound server ("pulse:transmitter.monitor")
//   "alsa:NAME"     an ALSA capture device; any other name is one as well ("plughw:CARD=PCH,DEV=0")
//   "soapy:ARGS"    an SDR through SoapySDR, demodulated (AudioIO/SoapyCapture.h)
//
// A source is read on the calling thread and starts no thread of its own, so a program that takes
// its stop signals in a thread of its own (which must start first) sees them all.

#include "AudioIO/WaveOut.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tonkarel::audio {

struct TCaptureBlock {
    std::span<const float> Samples;  // the first channel; empty when nothing arrived in time
    std::string Failure;             // not empty: the input failed or went away, and why; nothing more comes
};

class TCaptureSource {
public:
    virtual ~TCaptureSource() = default;
    // Frames per second of what Read gives: the rate asked for, or the nearest the device offers.
    virtual double Rate() const = 0;
    // Waits at most `wait` and returns what has arrived. The samples stay valid until the next Read.
    virtual TCaptureBlock Read(std::chrono::milliseconds wait) = 0;
    // Times samples were lost because they were not read in time (an overrun); what came after
    // was read on. Zero where the input does not tell.
    virtual std::uint64_t Overruns() const { return 0; }
};

struct TCaptureOpening {
    std::unique_ptr<TCaptureSource> Source;
    std::string Description;  // what is listened on: "Monitor of Transmitter (pulse:transmitter.monitor)"
    std::string Problem;      // when there is no Source: what failed, on which input, and why
};

// Opens the input of this name (see above), asking for `rate` frames per second. `description`
// names it in messages (as the listing describes it); without one, the name does.
TCaptureOpening OpenCaptureSource(const std::string& name, double rate, std::string description = {});

// The inputs a person recognises, numbered: the sound server's sources (its default marked), then
// the sound cards' capture devices. Names as OpenCaptureSource takes them.
std::vector<TWaveOutDeviceInfo> ListCaptureDevices();

// Where to look for the inputs, for messages.
inline constexpr const char* CaptureListHint = "'tonkarel-cli devices --input' lists the inputs";

}  // namespace tonkarel::audio
