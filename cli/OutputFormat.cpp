/*
 * Picks the libsndfile format from a path's extension; the lookup and the list for messages read
 * the same table, so they can't disagree.
 */
#include "cli/OutputFormat.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

namespace tonkarel::cli {
namespace {

// FLAC has no unsigned 8-bit encoding; its 8-bit samples are signed, and libsndfile converts.
constexpr std::array<TOutputFormat, 3> Formats{{
    {".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
    {".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8},
    {".raw", SF_FORMAT_RAW | SF_FORMAT_PCM_U8},
}};

}  // namespace

std::optional<TOutputFormat> FormatForPath(std::string_view path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    // The comparison below is exact and the table is lower case, so ".WAV" must be folded first; a
    // path with no extension gives an empty string, which matches no row.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto found = std::find_if(Formats.begin(), Formats.end(),
                                    [&extension](const TOutputFormat& format) { return format.Extension == extension; });
    if (found == Formats.end())
        return std::nullopt;
    return *found;
}

std::string KnownExtensions()
{
    std::string text;
    for (std::size_t i = 0; i < Formats.size(); ++i) {
        // With three rows, i = 1 adds ", " and i = 2, the last, adds " or ".
        if (i > 0)
            text += i + 1 == Formats.size() ? " or " : ", ";
        text += Formats[i].Extension;
    }
    return text;
}

}  // namespace tonkarel::cli
