#pragma once
// Opens decode's input: a sound file, a .raw file, or standard input. On standard input a WAV or
// FLAC file is recognised by its header and read as the file it is; anything else is raw samples.

#include <memory>
#include <string>

#include "soundin/RawInput.h"
#include "soundin/SampleInput.h"

namespace tonkarel::soundin {

struct TInputRequest {
    std::string Path;  // empty or "-": standard input
    TRawLayout Raw;    // how raw samples are stored (channels are always 1), and their rate
};

struct TInputOpening {
    std::unique_ptr<TSampleInput> Input;  // nothing when it cannot be read: Problem says why
    bool RawSamples = false;              // Raw's format and rate apply (a file gives its own)
    std::string Name;                     // how messages name the input: 'calls.wav', standard input
    std::string Problem;
};

bool IsStandardInput(const std::string& path);
bool IsRawPath(const std::string& path);

TInputOpening OpenSampleInput(const TInputRequest& request);

}  // namespace tonkarel::soundin
