#pragma once
// The calls of a scan for the live player: the range's sends in order, from a given send on.
// Every call is there from the start, so nothing arrives later and no message is posted; the
// feed has ended as soon as it exists.

#include <cstdint>
#include <functional>
#include <string_view>

#include "onair/CallFeed.h"
#include "scan/ScanRange.h"

namespace tonkarel::scan {

class TScanCallFeed final : public onair::TCallFeed {
public:
    // `report` receives one line for each entry the fill rejected (none is expected: the range
    // makes only call numbers).
    TScanCallFeed(const TScanRange& range, std::uint64_t firstSend, std::function<void(std::string_view)> report);

    // The send the player's timeline counts as `id` (its ids count the calls taken, 0 first).
    std::uint64_t SendOfTaken(std::uint64_t id) const { return firstSend_ + id; }

    void Attach(platform::HWND, platform::UINT) override {}
    void Poll() override {}
    bool Ended() const override { return true; }
    bool ReadyToStart() const override { return true; }
    bool Empty() const override { return next_ >= range_.Sends(); }
    // None are named: the rest of a range can be a million calls; scan says where it stopped instead.
    std::vector<std::string> Queued() const override { return {}; }
    std::optional<onair::TFeedProblem> Problem() const override { return std::nullopt; }

    bool QueueHeld() const override { return false; }
    std::optional<std::string> TakeFirstCall() override;
    void CallRejected(std::string_view entry, std::string_view reason) override;

private:
    TScanRange range_;
    std::uint64_t firstSend_;
    std::uint64_t next_;
    std::function<void(std::string_view)> report_;
};

}  // namespace tonkarel::scan
