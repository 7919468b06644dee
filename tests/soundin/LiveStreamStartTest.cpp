// The wall-clock start of a live input, on simulated arrivals: up to 30 ms of jitter, blocks
// 200-400 ms late, a card clock 2 % slow or fast, and a second lost from the stream. What matters is
// the time it gives the newest frame, against when that frame was recorded.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "soundin/LiveStreamStart.h"

namespace tonkarel::soundin {
namespace {

using namespace std::chrono_literals;
using TClock = TLiveStreamStart::TClock;

struct TArrivals {
    std::string Name;
    double CardFactor;        // the card's real rate over its nominal one
    double SpikeChance;       // a block arriving 200-400 ms late
    int GapAtBlock;           // a second without blocks before this one (a suspended source); -1 for none
    int StepAtBlock;          // the wall clock set 300 ms forward before this block; -1 for none
    int BacklogAtBlock = -1;  // from this block on, 5 s of blocks held back, then handed over at once
};

TEST(LiveStreamStart, TheNewestFrameIsStampedWithinTheArrivalJitter) {
    constexpr double Rate = 22025;
    constexpr std::size_t BlockFrames = 1101;  // 50 ms
    const std::vector<TArrivals> cases{
        {"steady", 1.0, 0.0, -1, -1},
        {"spikes", 1.0, 0.05, -1, -1},
        {"card slow", 0.98, 0.05, -1, -1},
        {"card fast", 1.02, 0.05, -1, -1},
        {"gap", 1.0, 0.0, 300, -1},
        {"gap, slow card", 0.98, 0.0, 300, -1},
        {"clock step", 1.0, 0.0, -1, 300},
        // A sound server held up for 5 s renders what it owes in one go: no frame is lost.
        {"backlog", 1.0, 0.0, -1, -1, 300},
    };
    for (const TArrivals& arrivals : cases) {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> jitter(0.0, 0.030);
        std::uniform_real_distribution<double> spike(0.2, 0.4);
        std::bernoulli_distribution spiking(arrivals.SpikeChance);
        const TClock::time_point trueStart = TClock::now();
        TLiveStreamStart start(Rate);
        double recordedSeconds = 0.0;  // real time the card has recorded, gaps included
        double framesDelivered = 0.0;
        double clockStep = 0.0;
        int lateInARow = 0;
        int settledFrom = 20;               // the readings need a few blocks to find a prompt one
        constexpr int BacklogBlocks = 100;  // 5 s
        const auto backlogArrives =
            trueStart + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(
                            (arrivals.BacklogAtBlock + BacklogBlocks) * BlockFrames / Rate + 0.005));
        std::optional<TClock::time_point> lastStamped;
        for (int block = 0; block < 1000; ++block) {
            if (block == arrivals.GapAtBlock) recordedSeconds += 1.0;
            if (block == arrivals.StepAtBlock) clockStep = 0.3;
            recordedSeconds += BlockFrames / (Rate * arrivals.CardFactor);
            framesDelivered += BlockFrames;
            const bool late = spiking(random);
            const double delay = late ? spike(random) : jitter(random);
            const auto recordedAt = trueStart + std::chrono::duration_cast<TClock::duration>(
                                                    std::chrono::duration<double>(recordedSeconds + clockStep));
            const bool held = arrivals.BacklogAtBlock >= 0 && block >= arrivals.BacklogAtBlock &&
                              block < arrivals.BacklogAtBlock + BacklogBlocks;
            const auto arrivedAt =
                held ? backlogArrives
                     : recordedAt + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(delay));
            const auto estimate = start.Arrived(BlockFrames, arrivedAt);
            // When the newest frame is said to have been recorded, against when it was.
            const auto stamped = estimate + std::chrono::duration_cast<TClock::duration>(
                                                std::chrono::duration<double>(framesDelivered / Rate));
            const double error = std::chrono::duration<double>(stamped - recordedAt).count();
            // A backlog's blocks are stamped on as they were recorded, never back in time.
            if (lastStamped && arrivals.BacklogAtBlock >= 0) {
                EXPECT_GT(stamped, *lastStamped) << arrivals.Name << " block " << block;
            }
            lastStamped = stamped;
            // Two late blocks in a row are taken for a gap: the readings start afresh there.
            lateInARow = late ? lateInARow + 1 : 0;
            if (lateInARow == 2) settledFrom = block + 20;
            // The first block after a step of the clock looks late and is not believed yet; nor is
            // the first after a gap, which one block cannot tell from the start of a backlog.
            if (block < settledFrom || late || block == arrivals.StepAtBlock || block == arrivals.GapAtBlock) continue;
            // Early by at most the drift of a 2 % card over the half-second window, late by
            // less than the 30 ms jitter.
            EXPECT_GE(error, -0.011) << arrivals.Name << " block " << block;
            EXPECT_LE(error, 0.025) << arrivals.Name << " block " << block;
        }
    }
}

}  // namespace
}  // namespace tonkarel::soundin
