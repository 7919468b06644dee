#pragma once
// A key line names how the transmitter is keyed, the same in the settings file and on the command
// line. The `-` before a line or pin inverts it (the line is driven low to key).
//   serial:DEV:RTS | serial:DEV:-DTR | serial:DEV:RTS,-DTR
//   cm108 | cm108:/dev/hidrawN | cm108:/dev/hidrawN:[-]PIN
//   gpio:CHIP:[-]LINE
//   rig:MODEL:PORT            (model 2: a running rigctld, PORT = HOST:TCPPORT)
//   vox | none
// Standard library only, so that anything that stores a key line can check it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tonkarel::keying {

enum class TModemLine { Rts, Dtr };

struct TSerialLine {
    TModemLine Line;
    bool Inverted = false;  // keyed = line cleared
    bool operator==(const TSerialLine&) const = default;
};

struct TSerialKeyLine {
    std::string Device;
    std::vector<TSerialLine> Lines;  // each of RTS and DTR at most once
    bool operator==(const TSerialKeyLine&) const = default;
};

inline constexpr int Cm108DefaultPin = 3;
inline constexpr int Cm108HighestPin = 8;

struct TCm108KeyLine {
    std::string Device;  // empty: the first CM108/CM119 found
    int Pin = Cm108DefaultPin;
    bool Inverted = false;
    bool operator==(const TCm108KeyLine&) const = default;
};

struct TGpioKeyLine {
    std::string Chip;  // "gpiochip0" or "/dev/gpiochip0"
    unsigned Offset = 0;
    bool ActiveLow = false;
    bool operator==(const TGpioKeyLine&) const = default;
};

// hamlib's model number of its network client: it talks to a running rigctld.
inline constexpr int RigctldModel = 2;

struct TRigKeyLine {
    int Model = 0;
    std::string Port;  // a serial device, or HOST:PORT for the network models
    bool operator==(const TRigKeyLine&) const = default;
};

// Nothing is keyed; Vox still sends the lead-in (so does every method).
struct TNoKeyLine {
    bool Vox = false;
    bool operator==(const TNoKeyLine&) const = default;
};

using TKeyLine = std::variant<TNoKeyLine, TSerialKeyLine, TCm108KeyLine, TGpioKeyLine, TRigKeyLine>;

struct TParsedKeyLine {
    std::optional<TKeyLine> Line;
    std::string Problem;  // why the text is not a key line, when Line is empty
};

TParsedKeyLine ParseKeyLine(std::string_view text);

// Why the text is not a key line, or nothing when it is one.
std::optional<std::string> KeyLineProblem(std::string_view text);

// The key line written back as text (the form ParseKeyLine reads).
std::string KeyLineText(const TKeyLine& line);

}  // namespace tonkarel::keying
