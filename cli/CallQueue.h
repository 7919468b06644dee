#pragma once
// The send queue of `tonkarel-cli play`: call numbers from the arguments and from standard input,
// oldest first, taken by the buffer fill.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "signal/CallSource.h"

namespace tonkarel::cli {

class TCallQueue final : public signal::TCallSource {
public:
    // `report` receives one line for each entry the fill rejected.
    TCallQueue(bool held, std::function<void(std::string_view)> report);

    void Append(std::string call) { calls_.push_back(std::move(call)); }
    std::size_t Size() const { return calls_.size(); }
    bool Empty() const { return calls_.empty(); }
    // The calls still queued, oldest first.
    std::vector<std::string> Queued() const { return {calls_.begin(), calls_.end()}; }

    bool QueueHeld() const override { return held_; }
    std::optional<std::string> TakeFirstCall() override;
    void CallRejected(std::string_view entry, std::string_view reason) override;

private:
    std::deque<std::string> calls_;
    bool held_;
    std::function<void(std::string_view)> report_;
};

}  // namespace tonkarel::cli
