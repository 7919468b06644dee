#pragma once
// Keying a rig through hamlib: its PTT command, over the rig's own port or, for model 2, a running
// rigctld on the network. The rig's PTT state can be read back.

#include "keying/KeyLine.h"
#include "keying/TransmitterKey.h"

namespace tonkarel::keying {

TOpenedKey OpenRigKey(const TRigKeyLine& line);

}  // namespace tonkarel::keying
