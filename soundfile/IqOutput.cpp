/*
 * Passes IQ bytes on to a recording file or to standard output; for a file, the metadata text is
 * made only at Commit and names the recording without its directory.
 */
#include "soundfile/IqOutput.h"

#include <filesystem>

#include "soundfile/SampleOutput.h"

namespace tonkarel::soundfile {

TIqFileOutput::TIqFileOutput(std::string target, iq::TIqRecording recording)
    : file_(target), metadata_(iq::SigmfMetaPathFor(target)), recording_(std::move(recording)) {}

void TIqFileOutput::Commit() {
    const std::string text = iq::SigmfMetadata(recording_, std::filesystem::path(file_.Target()).filename().string());
    // Written before the recording is renamed, so a failure here leaves neither file under its
    // name.
    metadata_.WriteAll(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
    file_.Commit();
    metadata_.Commit();
}

void TIqStandardOutput::Write(std::span<const std::uint8_t> bytes) { TStandardOutput().Write(bytes); }

void TIqStandardOutput::Finish() { TStandardOutput().Finish(); }

}  // namespace tonkarel::soundfile
