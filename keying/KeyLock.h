#pragma once
// One user of a key at a time. Each thing that can be keyed (a serial port, a CM108 chip, a GPIO
// line, a rig or rigctld) has a lock file of its own in the user's runtime folder; the lock is an
// flock on it, so the kernel lets it go however the holder ends (kill -9 included), and the file
// holds the holder's process id for the message that refuses a second user.

#include <filesystem>
#include <optional>
#include <string>

#include "keying/KeyLine.h"
#include "keying/TransmitterKey.h"

namespace tonkarel::keying {

class TKeyLock {
public:
    TKeyLock() = default;
    explicit TKeyLock(int fd) : fd_(fd) {}
    TKeyLock(TKeyLock&& other) noexcept;
    TKeyLock& operator=(TKeyLock&& other) noexcept;
    ~TKeyLock();  // lets the key go

    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct TTakenKeyLock {
    TKeyLock Lock;  // not Held() for a line that keys nothing, or on Error
    std::optional<TKeyError> Error;
};

// What the line keys, as one name for all the lines that drive the same thing (serial:DEV:RTS and
// serial:DEV:DTR are one port); empty for vox and none.
std::string KeyLockName(const TKeyLine& line);

// $XDG_RUNTIME_DIR/tonkarel, or without a runtime folder a private folder of the user's under
// the temporary folder; made when missing.
std::filesystem::path KeyLockFolder();

// Takes the line's lock in `folder`; a lock another process holds is refused with its process id.
TTakenKeyLock TakeKeyLock(const TKeyLine& line, const std::filesystem::path& folder = KeyLockFolder());

}  // namespace tonkarel::keying
