#pragma once
// `tonkarel-cli play`: the live stream through the sound card, with calls from the arguments and
// standard input.

#include <CLI/CLI.hpp>

namespace tonkarel::cli {

void AddPlayCommand(CLI::App& app);

}  // namespace tonkarel::cli
