#pragma once
// A small file replaced whole, so that a reader sees the old text or the new, never half of one:
// the settings file, the position a scan keeps.

#include <filesystem>
#include <optional>
#include <string>

namespace tonkarel::settings {

// Writes text to a new file beside `file` (mode 0600), flushes it to the disk and renames it over
// `file`; folders missing on the way are made, readable by their owner only. Returns the problem,
// naming the file.
std::optional<std::string> ReplaceFile(const std::filesystem::path& file, const std::string& text);

}  // namespace tonkarel::settings
