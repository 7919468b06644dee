#pragma once
// The transmitter's key behind one small interface: every keying method (serial lines, CM108,
// GPIO, hamlib, none) and the recording fake of the tests. An opened key is already driven to
// "not keyed"; destroying it unkeys and releases the device. A key has one user at a time: opening
// it takes its lock (see KeyLock.h) before the device is touched.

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

    // Whether the device can stop answering while it is held (a rig behind its link), and so is
    // to be asked now and then while keyed; Check gives the failure when it does not answer.
    virtual bool NeedsChecking() const { return false; }
    virtual std::optional<TKeyError> Check() { return std::nullopt; }

    // Opens the device's link anew after a failure, before another try at unkeying.
    virtual std::optional<TKeyError> Reconnect() { return std::nullopt; }
};

struct TOpenedKey {
    std::unique_ptr<TTransmitterKey> Key;  // null when Error is set
    std::optional<TKeyError> Error;
};

// Takes the key's lock, opens the key the line names and drives it to "not keyed" straight away.
// A key held by another process is refused, naming it, and nothing of it is touched.
TOpenedKey OpenTransmitterKey(const TKeyLine& line);

}  // namespace tonkarel::keying
