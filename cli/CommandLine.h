#pragma once
// The manners every command of tonkarel-cli shares, applied in one place once the commands are
// added: usage without arguments, `help COMMAND`, -V, option errors in our own words pointing at
// the command's help, and failures turned into one line and an exit status.

#include <CLI/CLI.hpp>

namespace tonkarel::cli {

// Parses the arguments, runs the chosen command and returns the program's exit status.
int RunCommandLine(CLI::App& app, int argc, char** argv);

}  // namespace tonkarel::cli
