#pragma once
// Keying through the modem lines (RTS, DTR) of a serial port. Opening a port raises both lines, so
// the key drives every line to "not keyed" at once after the open, before anything else.

#include <memory>
#include <optional>
#include <string>

#include "keying/KeyLine.h"
#include "keying/TransmitterKey.h"

namespace tonkarel::keying {

// The port's modem lines; the real one is the termios TIOCMBIS/TIOCMBIC ioctls. Each returns the
// errno of a failure.
class TModemLines {
public:
    virtual ~TModemLines() = default;
    virtual std::optional<int> Raise(int lineBits) = 0;  // TIOCM_RTS | TIOCM_DTR
    virtual std::optional<int> Lower(int lineBits) = 0;
};

class TSerialKey final : public TTransmitterKey {
public:
    // Drives the lines to "not keyed"; check Opened() for a failure.
    TSerialKey(std::unique_ptr<TModemLines> lines, TSerialKeyLine config);
    ~TSerialKey() override;

    const std::optional<TKeyError>& Opened() const { return opened_; }
    std::optional<TKeyError> Key() override { return Drive(true); }
    std::optional<TKeyError> Unkey() override { return Drive(false); }

private:
    std::optional<TKeyError> Drive(bool keyed);

    std::unique_ptr<TModemLines> lines_;
    TSerialKeyLine config_;
    std::optional<TKeyError> opened_;
};

// Whether dropping both lines, as the kernel does when the port closes with HUPCL set, leaves the
// transmitter unkeyed: so when no line is inverted.
bool HangUpUnkeys(const TSerialKeyLine& line);

// Opens the port (without making it the controlling terminal, not waiting for carrier), for this
// process alone (TIOCEXCL), with HUPCL where HangUpUnkeys, and hands it to a TSerialKey.
TOpenedKey OpenSerialKey(const TSerialKeyLine& line);

}  // namespace tonkarel::keying
