#pragma once
// The transmitter's key behind one small interface: every keying method (serial lines, CM108,
// GPIO, hamlib, none) and the recording fake of the tests. An opened key is already driven to
// "not keyed"; destroying it unkeys and releases the device.

#include <memory>
#include <optional>
#include <string>

#include "keying/KeyLine.h"

namespace tonkarel::keying {

// A keying failure as a value: what went wrong, naming the device and the cause, and how to mend it.
struct TKeyError {
    std::string Text;
    std::string Fix;  // may be empty
    std::string Line() const { return Fix.empty() ? Text : Text + "; " + Fix; }
};

class TTransmitterKey {
public:
    virtual ~TTransmitterKey() = default;

    virtual std::optional<TKeyError> Key() = 0;
    virtual std::optional<TKeyError> Unkey() = 0;

    // What the device says the key is, where it can say (hamlib reads the rig's PTT back).
    virtual std::optional<bool> ReadBack() { return std::nullopt; }

    // Whether anything is keyed at all (false for vox and none).
    virtual bool Keys() const { return true; }
};

struct TOpenedKey {
    std::unique_ptr<TTransmitterKey> Key;  // null when Error is set
    std::optional<TKeyError> Error;
};

// Opens the key the line names and drives it to "not keyed" straight away.
TOpenedKey OpenTransmitterKey(const TKeyLine& line);

}  // namespace tonkarel::keying
