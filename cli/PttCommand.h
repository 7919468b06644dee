#pragma once
// `tonkarel-cli ptt test [KEYLINE]`: keys the transmitter for one second, unkeys it, and says what
// happened, with the fix when it failed.

#include "cli/Command.h"

namespace tonkarel::cli {

void AddPttCommand(TCommand program);

}  // namespace tonkarel::cli
