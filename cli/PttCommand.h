#pragma once
// `tonkarel-cli ptt test [KEYLINE]`: keys the transmitter for one second, unkeys it, and says what
// happened, with the fix when it failed.

#include <CLI/CLI.hpp>

namespace tonkarel::cli {

void AddPttCommand(CLI::App& app);

}  // namespace tonkarel::cli
