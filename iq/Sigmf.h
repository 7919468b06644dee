#pragma once
// SigMF metadata, the description SDR tools exchange beside a recording: its sample format, its rate
// and the frequency at the centre of its band. Written as FILE.sigmf-meta beside FILE (for a
// recording named NAME.sigmf-data, NAME.sigmf-meta, the pair SigMF's own tools look for).

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "iq/IqFormat.h"

namespace tonkarel::iq {

struct TIqRecording {
    TIqFormat Format = TIqFormat::Cu8;
    double SampleRate = 0.0;
    double CentreFrequencyHz = 0.0;
    std::string Description;  // optional, one line
};

// The metadata file beside a recording.
std::string SigmfMetaPathFor(std::string_view dataPath);

// The metadata as SigMF 1.0 JSON; `dataFileName` is the recording's file name (no folder).
std::string SigmfMetadata(const TIqRecording& recording, std::string_view dataFileName);

// The recording as the metadata describes it (the first capture's frequency, 0 when none is
// given), or the reason it cannot be read: not JSON, or no datatype or rate we can use.
std::variant<TIqRecording, std::string> ParseSigmfMetadata(std::string_view text);

}  // namespace tonkarel::iq
