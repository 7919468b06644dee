#pragma once
// Where the buffer fill takes its calls from: the window's send queue, or the command-line tool's.

#include <optional>
#include <string>
#include <string_view>

namespace tonkarel::signal {

class TCallSource {
public:
    virtual ~TCallSource() = default;

    // True while queued calls are held back (the queue-pause box); only idle groups are sent then.
    virtual bool QueueHeld() const = 0;

    // Removes the oldest queued entry and returns it, or nothing when the queue is empty.
    virtual std::optional<std::string> TakeFirstCall() = 0;

    // An entry taken from the queue was not a call number; it was dropped without a sound.
    virtual void CallRejected(std::string_view entry, std::string_view reason) = 0;
};

}  // namespace tonkarel::signal
