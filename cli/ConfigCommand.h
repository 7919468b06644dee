#pragma once
// `tonkarel-cli config`: the settings in force and where each came from; `config get KEY` and
// `config set KEY VALUE`.

#include "cli/Command.h"

namespace tonkarel::cli {

void AddConfigCommand(TCommand program);

}  // namespace tonkarel::cli
