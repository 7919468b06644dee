#pragma once
// Where the engine's calls come from: a command's arguments and standard input, a range of calls
// to scan, a station's queue. The engine runs on one thread and asks everything of the feed there:
// the buffer fill takes calls through the TCallSource side, Poll runs after every message, and
// Ended and Queued tell it when it is done and what was not sent.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/WindowMessages.h"
#include "signal/CallSource.h"

namespace tonkarel::onair {

// A line to report once sending is over, and the exit status it asks for.
struct TFeedProblem {
    std::string Line;
    int ExitStatus = 1;
};

// When a call is to go on air: the instant its first sample is heard, and whether a call that
// cannot meet it is refused rather than sent late.
struct TCallInstant {
    std::chrono::system_clock::time_point At;
    bool RefuseLate = false;
};

class TCallFeed : public signal::TCallSource {
public:
    // Once, as the engine starts to run: a feed with calls arriving from another thread posts
    // `message` to `window` (from any thread) when some are waiting; Poll follows on the engine's
    // thread. Threads of the feed's own start here, after the front-end has taken over the stop
    // signals, so that Ctrl-C reaches the engine and not one of them.
    virtual void Attach(platform::HWND window, platform::UINT message) = 0;
    // Takes in whatever has arrived; runs after every message.
    virtual void Poll() = 0;
    // No call will be added any more. A feed that never ends (a station's) streams until stopped.
    virtual bool Ended() const = 0;
    // An engine told to wait for its feed before it starts may start now (the input has ended,
    // or as much is queued as the feed will hold).
    virtual bool ReadyToStart() const = 0;
    // No call is waiting to be taken.
    virtual bool Empty() const = 0;
    // The calls waiting to be taken, oldest first.
    virtual std::vector<std::string> Queued() const = 0;
    // What went wrong with the input (a read error, lines skipped), said after the sound's own
    // failures; nothing when all was well.
    virtual std::optional<TFeedProblem> Problem() const = 0;
    // Once the run has ended before the feed did: what of its input was never taken in ("98964
    // more lines of standard input not read"); nothing when there is nothing to say.
    virtual std::optional<std::string> Untaken() { return std::nullopt; }
    // The level the feed asks for from the next buffer on; nothing keeps the one in force.
    virtual std::optional<std::uint8_t> Level() const { return std::nullopt; }
    // The instant the next call to be taken is to go on air at; nothing sends it as it comes.
    virtual std::optional<TCallInstant> NextCallInstant() const { return std::nullopt; }
    // The next call cannot meet its instant, by `late`: it is sent at once, or, refused, taken
    // out unsent (TakeFirstCall then gives the one after it).
    virtual void NextCallLate(std::chrono::milliseconds late, bool refused) {
        (void)late;
        (void)refused;
    }
};

}  // namespace tonkarel::onair
