#pragma once
// A key still open when the process exits through std::exit, as a library may end it (Qt on a
// lost X server), is unkeyed on the way out: every opened key is listed here while it lives, and
// a handler run at exit unkeys each one still listed. What no handler can see (kill -9, a crash)
// is left to the next start, which unkeys first.

#include "keying/TransmitterKey.h"

namespace tonkarel::keying {

// Lists `key` for as long as this lives; the first one also installs the exit handler.
class TExitUnkey {
public:
    explicit TExitUnkey(TTransmitterKey& key);
    ~TExitUnkey();
    TExitUnkey(const TExitUnkey&) = delete;
    TExitUnkey& operator=(const TExitUnkey&) = delete;

private:
    TTransmitterKey& key_;
};

// What the exit handler does, for the tests: unkeys every key listed, once each.
void UnkeyListedKeys();

}  // namespace tonkarel::keying
