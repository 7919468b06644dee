#pragma once
// `tonkarel-cli render`: the stream for a list of calls, to a sound file or standard output.

#include <CLI/CLI.hpp>

namespace tonkarel::cli {

void AddRenderCommand(CLI::App& app);

}  // namespace tonkarel::cli
