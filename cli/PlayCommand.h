#pragma once
// `tonkarel-cli play`: the live stream through the sound card, with calls from the arguments and
// standard input.

#include "cli/Command.h"

namespace tonkarel::cli {

void AddPlayCommand(TCommand program);

}  // namespace tonkarel::cli
