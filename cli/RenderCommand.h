#pragma once
// `tonkarel-cli render`: the stream for a list of calls, to a sound file or standard output.

#include "cli/Command.h"

namespace tonkarel::cli {

void AddRenderCommand(TCommand program);

}  // namespace tonkarel::cli
