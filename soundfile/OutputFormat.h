#pragma once
// The sound file formats the render command writes, chosen by the file's extension.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tonkarel::soundfile {

struct TOutputFormat {
    std::string_view Extension;  // lower case, with the dot
    std::string_view Name;       // for messages
    int SndfileFormat;           // major format and 8-bit encoding for libsndfile
    // For a stream longer than LargeFrom frames the file is written as LargeSndfileFormat instead.
    std::uint64_t LargeFrom;
    int LargeSndfileFormat;
    std::uint64_t MostFrames;  // the most a file of this format can hold
};

// The libsndfile format for a stream of `frames` frames.
int SndfileFormatFor(const TOutputFormat& format, std::uint64_t frames);

// Why a stream of `frames` frames cannot be written in this format, or nothing when it can.
std::optional<std::string> FormatLimitProblem(const TOutputFormat& format, std::uint64_t frames);

// The format for a file name by its extension (any case), or nothing when the extension is unknown.
std::optional<TOutputFormat> FormatForPath(std::string_view path);

// ".wav, .flac or .raw", for messages.
std::string KnownExtensions();

}  // namespace tonkarel::soundfile
