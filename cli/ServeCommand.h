#pragma once
// `tonkarel-cli serve`: the paging station.

#include "cli/Command.h"

namespace tonkarel::cli {

void AddServeCommand(TCommand program);

}  // namespace tonkarel::cli
