/*
 * Checks the queue that holds samples between group generation and buffer filling: samples come
 * out in the order they went in, and a take is all or nothing. The first test runs it beside a
 * std::deque that gets the same appends and takes.
 */
#include "signal/PendingSamples.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

namespace tonkarel::signal {
namespace {

TEST(PendingSamples, KeepsOrderThroughManyAppendsAndTakes) {
    TPendingSamples pending;
    std::deque<std::uint8_t> model;
    // Wraps from 255 to 0, so neighbouring samples always differ and a lost or doubled one shows.
    std::uint8_t next = 0;
    // Sizes chosen so that takes and appends interleave unevenly, as groups and buffers do.
    for (int round = 0; round < 200; ++round) {
        // Round 0 appends 1 sample and takes none; round 1 appends 38, asks for 53 and is capped
        // to the 39 held, which empties the queue.
        std::vector<std::uint8_t> chunk(static_cast<std::size_t>(round * 37 % 900 + 1));
        for (auto& sample : chunk) sample = next++;
        pending.append(chunk);
        model.insert(model.end(), chunk.begin(), chunk.end());

        std::vector<std::uint8_t> taken(
            std::min<std::size_t>(pending.size(), static_cast<std::size_t>(round * 53 % 700)));
        pending.take_front(taken);
        ASSERT_TRUE(std::equal(taken.begin(), taken.end(), model.begin())) << "round " << round;
        model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(taken.size()));
        ASSERT_EQ(pending.size(), model.size());
        const auto held = pending.view();
        ASSERT_TRUE(std::equal(held.begin(), held.end(), model.begin(), model.end()));
    }
}

TEST(PendingSamples, TakingMoreThanIsHeldIsRefusedAndTakesNothing) {
    TPendingSamples pending;
    const std::vector<std::uint8_t> three{1, 2, 3};
    pending.append(three);
    std::vector<std::uint8_t> four(4);
    EXPECT_THROW(pending.take_front(four), std::out_of_range);
    EXPECT_EQ(pending.size(), 3U);
    pending.clear();
    EXPECT_TRUE(pending.empty());
}

}  // namespace
}  // namespace tonkarel::signal
