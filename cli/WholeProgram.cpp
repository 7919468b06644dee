/*
 * Compares the leading arguments with a short table of command names, and for the rest hands argv
 * unchanged to execv on a path built from this program's own location.
 */
#include "cli/WholeProgram.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>

namespace tonkarel::cli {

namespace {
constexpr std::array<std::string_view, 2> QuickCommands{"render", "config"};

bool IsQuickCommand(std::string_view word) {
    return std::find(QuickCommands.begin(), QuickCommands.end(), word) != QuickCommands.end();
}
}  // namespace

bool RunsInQuickProgram(int argc, char** argv) {
    if (argc < 2) return false;
    const std::string_view first = argv[1];
    // The version flag counts only when it stands alone; with anything after it the answer comes
    // out false, since the table does not hold it.
    if (argc == 2 && (first == "-V" || first == "--version")) return true;
    if (first == "help") return argc >= 3 && IsQuickCommand(argv[2]);
    return IsQuickCommand(first);
}

int RunWholeProgram(char** argv) {
    // Found beside this program wherever it lies, built or installed: the build lays the two out
    // as the installation does.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path whole = self.parent_path() / TONKAREL_WHOLE_PROGRAM;
    // Skipped when the link could not be read, because the path would then lack this program's
    // directory. A successful execv does not return, so everything below is the error path.
    if (!error) ::execv(whole.c_str(), argv);
    const std::string why = error ? error.message() : std::strerror(errno);
    std::cerr << "tonkarel-cli: cannot start the program of its commands, " << whole.string() << ": " << why << '\n';
    return 1;
}

}  // namespace tonkarel::cli
