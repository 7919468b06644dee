#pragma once
// `tonkarel-cli scan`: every call number of a range, or a call's ten siblings, sent live as play
// sends them, to find the number a pager answers to; stopped and resumed where it was.

#include "cli/Command.h"

namespace tonkarel::cli {

void AddScanCommand(TCommand program);

}  // namespace tonkarel::cli
