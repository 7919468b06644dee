/*
 * Reads IQ samples from a file or standard input and turns them into audio for the receiver.
 * OpenIqInput finds the data file and its metadata, settles format and rate from the metadata or
 * the request, and checks them before it opens anything. TIqInput::Read then takes bytes through
 * DecodeIq and the demodulator until there is audio to return. Bytes of an unfinished sample and
 * the demodulator's state carry over from one block to the next.
 */
#include "soundin/IqInput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

#include "iq/Sigmf.h"
#include "signal/CallNumber.h"

namespace tonkarel::soundin {
namespace {

constexpr std::size_t IqBlockSamples = 1 << 15;
constexpr std::string_view MetaSuffix = ".sigmf-meta";
constexpr std::string_view DataSuffix = ".sigmf-data";

// Takes the whole message, unlike the "cannot read" wording of files, because many refusals are
// about options.
TInputOpening Refused(std::string name, std::string problem) {
    TInputOpening opening;
    opening.Name = std::move(name);
    opening.Problem = std::move(problem);
    return opening;
}

// Rates are shown in messages as whole numbers: 2400000.4 becomes 2400000.
std::string Whole(double rate) { return std::to_string(static_cast<long long>(std::llround(rate))); }

}  // namespace

TIqInput::TIqInput(std::string name, int descriptor, bool owned, iq::TIqFormat format, double iqRate,
                   iq::TDemodulation demodulation)
    : name_(std::move(name)),
      descriptor_(descriptor),
      owned_(owned),
      format_(format),
      demodulator_(iqRate, demodulation),
      bytes_(IqBlockSamples * iq::InfoFor(format).BytesPerSample) {}

TIqInput::~TIqInput() {
    if (owned_) ::close(descriptor_);
}

TInputBlock TIqInput::Read() {
    // The same buffer serves each call, so the audio of the call before is gone from here on.
    audio_.clear();
    // A block of IQ samples may yield no audio yet. Returning an empty block then would look like
    // the end of the stream, so reading goes on.
    while (audio_.empty()) {
        if (ended_) {
            if (finished_) return {};
            finished_ = true;
            // Finish gives up the audio the demodulator still holds, and finished_ keeps it to one
            // call. If nothing comes out, the empty block already marks the end.
            demodulator_.Finish(audio_);
            break;
        }
        ssize_t count = 0;
        do count = ::read(descriptor_, bytes_.data() + held_, bytes_.size() - held_);
        while (count < 0 && errno == EINTR);
        if (count < 0) return {{}, "cannot read " + name_ + ": " + std::strerror(errno)};
        if (count == 0) ended_ = true;
        held_ += static_cast<std::size_t>(count);
        iq_.clear();
        const std::size_t used = iq::DecodeIq(format_, std::span(bytes_.data(), held_), iq_);
        // Moves the bytes not yet decoded to the front for the next read to complete: with 10 held
        // and 8 used, 2 move. The two ranges may overlap, hence memmove.
        std::memmove(bytes_.data(), bytes_.data() + used, held_ - used);
        held_ -= used;
        demodulator_.Feed(iq_, audio_);
    }
    return {audio_, {}};
}

TInputOpening OpenIqInput(const TIqInputRequest& request) {
    const bool standardInput = IsStandardInput(request.Path);
    std::string dataPath = request.Path;
    std::optional<std::string> metaPath;
    if (!standardInput) {
        if (dataPath.ends_with(MetaSuffix)) {
            metaPath = dataPath;
            // Given calls.sigmf-meta, the samples are read from calls.sigmf-data, and messages
            // name that file.
            dataPath = dataPath.substr(0, dataPath.size() - MetaSuffix.size()) + std::string(DataSuffix);
        } else if (std::error_code ignored; std::filesystem::exists(iq::SigmfMetaPathFor(dataPath), ignored)) {
            metaPath = iq::SigmfMetaPathFor(dataPath);
        }
    }
    const std::string name = standardInput ? "standard input" : signal::QuotedEntry(dataPath);

    std::optional<iq::TIqFormat> format = request.Format;
    std::optional<double> rate = request.Rate;
    if (metaPath) {
        std::ifstream file(*metaPath);
        std::stringstream text;
        text << file.rdbuf();
        // A file that did not open fails here. An empty one sets the failure on text instead, so
        // it goes on to the parser.
        if (!file) return Refused(name, "cannot read " + signal::QuotedEntry(*metaPath) + ": no such file");
        const auto recording = iq::ParseSigmfMetadata(text.str());
        if (const auto* problem = std::get_if<std::string>(&recording))
            return Refused(name, "cannot read " + signal::QuotedEntry(*metaPath) + ": " + *problem);
        const auto& described = std::get<iq::TIqRecording>(recording);
        if (format && *format != described.Format)
            return Refused(name, "--iq " + std::string(iq::InfoFor(*format).Name) + " differs from the recording's " +
                                     std::string(iq::InfoFor(described.Format).Name) + " (" + *metaPath + ")");
        // Half a hertz is allowed for rounding: 2400000 given against 2400000.4 passes, 2400001
        // against 2400000 does not.
        if (rate && std::abs(*rate - described.SampleRate) > 0.5)
            return Refused(name, "--iq-rate " + Whole(*rate) + " differs from the recording's " +
                                     Whole(described.SampleRate) + " (" + *metaPath + ")");
        // Metadata has the last word: values from the request were only compared with it, and the
        // recording's exact rate is used.
        format = described.Format;
        rate = described.SampleRate;
    }
    if (!format || !rate)
        return Refused(name, "IQ samples need --iq " + iq::KnownIqFormats() +
                                 " and --iq-rate R, unless a SigMF recording gives them");
    if (auto problem = iq::TIqDemodulator::RateProblem(*rate))
        return Refused(name, "cannot decode " + name + ": " + *problem);
    // Written as "not less than" so that NaN is refused too. The edge itself is outside: at a rate
    // of 48000, 23999 passes and 24000 does not.
    if (request.Demodulation.CarrierOffsetHz && !(std::abs(*request.Demodulation.CarrierOffsetHz) < *rate / 2.0))
        return Refused(name, "--frequency-offset lies outside the recording's band of +-" + Whole(*rate / 2.0) + " Hz");

    int descriptor = STDIN_FILENO;
    if (!standardInput) {
        // Opened after the checks, so none of the refusals above has a descriptor to close.
        descriptor = ::open(dataPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            return Refused(name, "cannot read " + name + ": " +
                                     (errno == ENOENT ? std::string("no such file") : std::strerror(errno)));
    }
    TInputOpening opening;
    opening.Name = name;
    opening.Input = std::make_unique<TIqInput>(name, descriptor, !standardInput, *format, *rate, request.Demodulation);
    return opening;
}

}  // namespace tonkarel::soundin
