#pragma once
// `tonkarel-cli serve`: the paging station.

#include <CLI/CLI.hpp>

namespace tonkarel::cli {

void AddServeCommand(CLI::App& app);

}  // namespace tonkarel::cli
