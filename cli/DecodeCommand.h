#pragma once
// `tonkarel-cli decode [FILE|-]`: hears the calls in a sound file, in raw samples on standard input,
// or live on an input device, and prints one line per call.

#include "cli/Command.h"

namespace tonkarel::cli {

void AddDecodeCommand(TCommand program);

}  // namespace tonkarel::cli
