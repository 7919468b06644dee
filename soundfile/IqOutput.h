#pragma once
// Where rendered IQ samples go: a file with its SigMF metadata beside it, both appearing only once
// the stream is complete, or standard output.

#include <cstdint>
#include <span>
#include <string>

#include "iq/IqRender.h"
#include "iq/Sigmf.h"
#include "soundfile/CompleteOnlyFile.h"

namespace tonkarel::soundfile {

class TIqFileOutput final : public iq::TIqByteSink {
public:
    // Throws TOutputError naming the target when the file cannot be made.
    TIqFileOutput(std::string target, iq::TIqRecording recording);

    void Write(std::span<const std::uint8_t> bytes) override { file_.WriteAll(bytes); }
    // The recording, then its metadata (FILE.sigmf-meta); throws TOutputError, leaving neither, on failure.
    void Commit();

private:
    TCompleteOnlyFile file_;
    TCompleteOnlyFile metadata_;
    iq::TIqRecording recording_;
};

// IQ bytes on standard output, for a pipe into an SDR tool. Failures throw TOutputError.
class TIqStandardOutput final : public iq::TIqByteSink {
public:
    void Write(std::span<const std::uint8_t> bytes) override;
    void Finish();
};

}  // namespace tonkarel::soundfile
