#include "soundfile/OutputFormat.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <limits>

namespace tonkarel::soundfile {
namespace {

constexpr std::uint64_t NoLimit = std::numeric_limits<std::uint64_t>::max();

// A WAV header counts bytes in 32 bits, its own included; RF64, WAV with 64-bit sizes, takes over
// where the data would not fit (with room to spare for the header), so every smaller file stays the
// plain WAV it always was. FLAC counts samples in 36 bits. FLAC has no unsigned 8-bit encoding;
// its 8-bit samples are signed, and libsndfile converts.
constexpr std::uint64_t WavDataMost = 0xFFFF'FFFFu - 4096;
constexpr std::array<TOutputFormat, 3> Formats{{
    {".wav", "WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, WavDataMost, SF_FORMAT_RF64 | SF_FORMAT_PCM_U8, NoLimit},
    {".flac", "FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, NoLimit, 0, (std::uint64_t{1} << 36) - 1},
    {".raw", "raw", SF_FORMAT_RAW | SF_FORMAT_PCM_U8, NoLimit, 0, NoLimit},
}};

}  // namespace

std::optional<TOutputFormat> FormatForPath(std::string_view path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto found = std::find_if(Formats.begin(), Formats.end(), [&extension](const TOutputFormat& format) {
        return format.Extension == extension;
    });
    if (found == Formats.end()) return std::nullopt;
    return *found;
}

int SndfileFormatFor(const TOutputFormat& format, std::uint64_t frames) {
    return frames > format.LargeFrom ? format.LargeSndfileFormat : format.SndfileFormat;
}

std::optional<std::string> FormatLimitProblem(const TOutputFormat& format, std::uint64_t frames) {
    if (frames <= format.MostFrames) return std::nullopt;
    return "a " + std::string(format.Name) + " file holds at most " + std::to_string(format.MostFrames) +
           " samples and this stream has " + std::to_string(frames);
}

std::string KnownExtensions() {
    std::string text;
    for (std::size_t i = 0; i < Formats.size(); ++i) {
        if (i > 0) text += i + 1 == Formats.size() ? " or " : ", ";
        text += Formats[i].Extension;
    }
    return text;
}

}  // namespace tonkarel::soundfile
