#pragma once
// The sound file formats the render command writes, chosen by the file's extension.

#include <optional>
#include <string>
#include <string_view>

namespace tonkarel::cli {

struct TOutputFormat {
    std::string_view Extension;  // lower case, with the dot
    int SndfileFormat;           // major format and 8-bit encoding for libsndfile
};

// The format for a file name by its extension (any case), or nothing when the extension is unknown.
std::optional<TOutputFormat> FormatForPath(std::string_view path);

// ".wav, .flac or .raw", for messages.
std::string KnownExtensions();

}  // namespace tonkarel::cli
