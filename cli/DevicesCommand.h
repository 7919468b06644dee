#pragma once
// `tonkarel-cli devices`: the sound output devices with the numbers --device takes.

#include <CLI/CLI.hpp>

namespace tonkarel::cli {

void AddDevicesCommand(CLI::App& app);

}  // namespace tonkarel::cli
