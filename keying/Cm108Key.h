#pragma once
// Keying through a GPIO pin of a CM108/CM119 (or compatible) USB sound chip: a 5-byte HID output
// report to its hidraw device sets the pin's direction to output and its level.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "keying/KeyLine.h"
#include "keying/TransmitterKey.h"

namespace tonkarel::keying {

// The report that drives the pin: report number 0, then the chip's GPIO output register: a
// reserved byte, the pin levels, the pin directions (1 = output), a reserved byte.
std::array<std::uint8_t, 5> Cm108Report(int pin, bool high);

// The first hidraw device under sysRoot/class/hidraw whose USB ids are a known CM108-type chip,
// as /dev/hidrawN; nothing when none is plugged in.
std::optional<std::string> FindCm108(const std::filesystem::path& sysRoot = "/sys");

// Opens the device (the first one found when the line names none) and drives the pin to "not keyed".
TOpenedKey OpenCm108Key(const TCm108KeyLine& line);

}  // namespace tonkarel::keying
