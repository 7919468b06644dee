#pragma once
// The user's own base folders for configuration and state: the XDG variable when it names an
// absolute folder, otherwise a folder under the home directory.

#include <filesystem>

namespace tonkarel::settings {

// $VARIABLE if it is absolute, else HOME (or the password database's home) joined with
// underHome; empty when neither names an absolute folder.
std::filesystem::path UserDirectory(const char* variable, const std::filesystem::path& underHome);

}  // namespace tonkarel::settings
