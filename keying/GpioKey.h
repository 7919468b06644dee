#pragma once
// Keying through a Linux GPIO line (libgpiod), requested as an output that starts inactive.

#include "keying/KeyLine.h"
#include "keying/TransmitterKey.h"

namespace tonkarel::keying {

TOpenedKey OpenGpioKey(const TGpioKeyLine& line);

}  // namespace tonkarel::keying
