#pragma once
// The text for a device that cannot be opened: the cause, and for a permission problem the group
// that owns the device and the udev rule that grants it.

#include <string>
#include <string_view>

#include "keying/TransmitterKey.h"

namespace tonkarel::keying {

// what: "serial port", "CM108 HID device", ...; udevRule: a rule line granting access, or empty.
TKeyError DeviceOpenError(std::string_view what, const std::string& path, int error, std::string_view udevRule);

}  // namespace tonkarel::keying
