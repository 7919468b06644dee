#pragma once
// `tonkarel-cli devices`: the sound output devices with the numbers --device takes.

#include "cli/Command.h"

namespace tonkarel::cli {

void AddDevicesCommand(TCommand program);

}  // namespace tonkarel::cli
