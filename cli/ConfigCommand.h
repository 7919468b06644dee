#pragma once
// `tonkarel-cli config`: the settings in force and where each came from; `config get KEY` and
// `config set KEY VALUE`.

#include <CLI/CLI.hpp>

namespace tonkarel::cli {

void AddConfigCommand(CLI::App& app);

}  // namespace tonkarel::cli
