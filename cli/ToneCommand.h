#pragma once
// `tonkarel-cli tone`: a steady calibration tone through the live output, keyed as play keys.

#include "cli/Command.h"

namespace tonkarel::cli {

void AddToneCommand(TCommand program);

}  // namespace tonkarel::cli
