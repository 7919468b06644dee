#pragma once
// play's own calls: those of its arguments, then the lines of standard input (unless told not to
// read it), into a send queue of at most an inbox's worth at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CallQueue.h"
#include "cli/StdinReader.h"
#include "onair/CallFeed.h"

namespace tonkarel::cli {

class TInputCallFeed final : public onair::TCallFeed {
public:
    // `report` receives one line for each entry the fill rejected.
    TInputCallFeed(const std::vector<std::string>& calls, bool held, bool readInput,
                   std::function<void(std::string_view)> report);

    void Attach(platform::HWND window, platform::UINT message) override;
    void Poll() override;
    bool Ended() const override { return inputEnded_; }
    bool ReadyToStart() const override;
    bool Empty() const override { return queue_.Empty(); }
    std::vector<std::string> Queued() const override { return queue_.Queued(); }
    std::optional<onair::TFeedProblem> Problem() const override;

    // Once playing has ended before the input did: the lines of standard input never taken in,
    // "98964 more lines of standard input not read" ("at least" when more may follow), counted
    // within about a second; nothing when there are none.
    std::optional<std::string> Untaken() override;

    bool QueueHeld() const override { return queue_.QueueHeld(); }
    std::optional<std::string> TakeFirstCall() override { return queue_.TakeFirstCall(); }
    void CallRejected(std::string_view entry, std::string_view reason) override { queue_.CallRejected(entry, reason); }

private:
    TCallQueue queue_;
    bool readInput_;
    bool inputEnded_;
    std::uint64_t skippedLines_ = 0;
    std::optional<std::string> inputError_;
    std::unique_ptr<TStdinReader> reader_;
};

}  // namespace tonkarel::cli
