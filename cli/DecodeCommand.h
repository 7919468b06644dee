#pragma once
// `tonkarel-cli decode [FILE|-]`: hears the calls in a sound file, in raw samples on standard input,
// or live on an input device, and prints one line per call.

#include <CLI/CLI.hpp>

namespace tonkarel::cli {

void AddDecodeCommand(CLI::App& app);

}  // namespace tonkarel::cli
