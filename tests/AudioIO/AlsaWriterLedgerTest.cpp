// The ALSA writer's frame arithmetic, driven by what a device says of its stream, step by step,
// the way the writer thread drives it: after every report the buffers heard are taken back.
// A ring of 1000 frames at 1000 frames per second, so a frame is a millisecond.

#include "AudioIO/AlsaWriterLedger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tonkarel::audio {
namespace {

using TState = TAlsaStreamReport::TState;

enum class TDo {
    Queue,       // a buffer of N frames is written to the device
    Write,       // the writer writes what fits; the device takes N frames of it (0: all offered)
    Delay,       // the stream plays, N frames still to be heard, at Ms
    NotStarted,  // the stream is prepared and not started (after a recovery or a drop), at Ms
    RanDry,      // an underrun: the stream stopped at Ms
    Hold,        // a pause of the device's own
    Drop,        // a pause by dropping the ring (or an unpause the device refused)
    Reset,
};

struct TWhere {
    int Buffer;  // counted from the open, 0 the first; -1: nothing to write
    std::uint64_t Offset;
};
constexpr TWhere Nothing{-1, 0};

struct TEvent {
    TDo Do;
    std::uint64_t N = 0;
    int Ms = 0;
    std::vector<int> Done = {};                 // buffers returned by this step, in order
    std::optional<TWhere> Next = {};            // where the next write begins
    std::optional<std::uint64_t> Offered = {};  // how many frames it offers
};

struct TScenario {
    const char* Name;
    std::vector<TEvent> Events;
};

void PrintTo(const TScenario& s, std::ostream* out) { *out << s.Name; }

class AlsaWriterLedger : public ::testing::TestWithParam<TScenario> {};

TEST_P(AlsaWriterLedger, ReturnsEachBufferOnceHeardAndRefeedsWhatWasNotHeard) {
    TAlsaWriterLedger ledger(1000, 1000);
    std::vector<int> queue;  // buffer numbers, as the device's queue holds them
    int queued = 0;
    std::vector<TAlsaWriterLedger::TPiece> pieces;
    const auto at = [](int ms) { return TAlsaWriterLedger::TClock::time_point{} + std::chrono::milliseconds(ms); };
    const auto take = [&](std::size_t count) {
        std::vector<int> done(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
        return done;
    };
    int step = 0;
    for (const TEvent& e : GetParam().Events) {
        SCOPED_TRACE("step " + std::to_string(++step));
        std::vector<int> done;
        switch (e.Do) {
            case TDo::Queue:
                ledger.Queue(e.N);
                queue.push_back(queued++);
                break;
            case TDo::Write: {
                ledger.PiecesToWrite(pieces);
                std::uint64_t offered = 0;
                for (const auto& piece : pieces) offered += piece.Frames;
                ledger.Wrote(e.N == 0 ? offered : e.N);
                break;
            }
            case TDo::Delay:
                ledger.Heard({TState::Playing, e.N}, at(e.Ms));
                break;
            case TDo::NotStarted:
                ledger.Heard({TState::NotStarted, 0}, at(e.Ms));
                break;
            case TDo::RanDry:
                ledger.Heard({TState::RanDry, 0}, at(e.Ms));
                break;
            case TDo::Hold:
                ledger.Held();
                break;
            case TDo::Drop:
                ledger.Dropped();
                break;
            case TDo::Reset:
                done = take(ledger.ReturnAll());
                break;
        }
        if (e.Do != TDo::Reset) done = take(ledger.TakeHeardBuffers());
        EXPECT_EQ(done, e.Done);
        ASSERT_EQ(ledger.QueuedBuffers(), queue.size());
        EXPECT_LE(ledger.HeardFrames(), ledger.Written());
        ledger.PiecesToWrite(pieces);
        if (e.Next) {
            const TWhere next =
                pieces.empty() ? Nothing : TWhere{queue.at(pieces.front().Buffer), pieces.front().Offset};
            EXPECT_EQ(next.Buffer, e.Next->Buffer);
            EXPECT_EQ(next.Offset, e.Next->Offset);
        }
        if (e.Offered) {
            std::uint64_t offered = 0;
            for (const auto& piece : pieces) offered += piece.Frames;
            EXPECT_EQ(offered, *e.Offered);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AlsaWriterLedger,
    ::testing::Values(
        // Three buffers and a fourth of no frames; the ring takes 1000 of their 1200 frames.
        TScenario{"Streaming",
                  {{TDo::Queue, 400},
                   {TDo::Queue, 400},
                   {TDo::Queue, 400},
                   {TDo::Queue, 0},
                   {.Do = TDo::Write, .Next = Nothing, .Offered = 0},  // the ring is full
                   {.Do = TDo::Delay, .N = 1000, .Ms = 0},
                   {.Do = TDo::Delay, .N = 601, .Ms = 399},  // one frame short of the first buffer
                   {.Do = TDo::Delay, .N = 600, .Ms = 400, .Done = {0}, .Next = TWhere{2, 200}, .Offered = 200},
                   {.Do = TDo::Write, .Next = Nothing},
                   {.Do = TDo::Delay, .N = 400, .Ms = 800, .Done = {1}},
                   {.Do = TDo::Delay, .N = 0, .Ms = 1200, .Done = {2, 3}, .Next = Nothing}}},
        // A pause that drops the ring while buffers play: what was written and not heard is
        // written again from the listener's frame; heard frames are neither refed nor lost.
        TScenario{"PauseByDrop",
                  {{TDo::Queue, 400},
                   {TDo::Queue, 400},
                   {TDo::Queue, 400},
                   {.Do = TDo::Write, .N = 900},
                   {.Do = TDo::Delay, .N = 450, .Ms = 450, .Done = {0}},
                   {.Do = TDo::Drop, .Next = TWhere{1, 50}, .Offered = 750},
                   {.Do = TDo::NotStarted, .Ms = 5000, .Next = TWhere{1, 50}},
                   {.Do = TDo::Write, .N = 0, .Next = Nothing},
                   {.Do = TDo::Delay, .N = 750, .Ms = 5001},
                   {.Do = TDo::Delay, .N = 401, .Ms = 5350},
                   {.Do = TDo::Delay, .N = 400, .Ms = 5351, .Done = {1}},
                   // paused again, then the device refuses to unpause: dropped after all
                   {.Do = TDo::Delay, .N = 300, .Ms = 5450},
                   {.Do = TDo::Hold},
                   {.Do = TDo::Drop, .Next = TWhere{2, 100}, .Offered = 300},
                   {.Do = TDo::Write},
                   {.Do = TDo::Delay, .N = 0, .Ms = 9000, .Done = {2}}}},
        // The device runs dry in the middle of a buffer: everything written was heard, but the
        // buffer is returned only once its rest, written after the recovery, has been heard too.
        // After it the device reports delays of the old stream: too long (the heard frame would go
        // back and a drop would refeed what was heard) and too short (buffers never played would
        // be returned): the clock since the stream plays again bounds what can have been heard.
        TScenario{"UnderrunStaleDelay",
                  {{TDo::Queue, 400},
                   {TDo::Queue, 400},
                   {TDo::Queue, 400},
                   {.Do = TDo::Write, .N = 600},
                   {.Do = TDo::Delay, .N = 300, .Ms = 300},
                   {.Do = TDo::RanDry, .Ms = 900, .Done = {0}, .Next = TWhere{1, 200}, .Offered = 600},
                   {.Do = TDo::Write},
                   {.Do = TDo::NotStarted, .Ms = 910},
                   {.Do = TDo::Delay, .N = 900, .Ms = 911},  // longer than the ring holds
                   {.Do = TDo::Delay, .N = 0, .Ms = 912},    // the old stream's last word
                   {.Do = TDo::Delay, .N = 0, .Ms = 1090},   // 179 ms on: buffer 1 had 200 to go
                   {.Do = TDo::Delay, .N = 0, .Ms = 1111, .Done = {1}},
                   {.Do = TDo::Delay, .N = 950, .Ms = 1120, .Next = Nothing},  // stale again: no going back
                   {.Do = TDo::Drop, .Next = TWhere{2, 14}, .Offered = 386},
                   {.Do = TDo::Write},
                   {.Do = TDo::NotStarted, .Ms = 2000},
                   {.Do = TDo::Delay, .N = 400, .Ms = 2001},
                   {.Do = TDo::Delay, .N = 0, .Ms = 2200},
                   {.Do = TDo::Delay, .N = 0, .Ms = 2450, .Done = {2}}}},
        // Reset returns every queued buffer in order, written or not, heard or not; the next
        // buffer starts a fresh account.
        TScenario{"Reset",
                  {{TDo::Queue, 400},
                   {TDo::Queue, 400},
                   {TDo::Queue, 400},
                   {.Do = TDo::Write},
                   {.Do = TDo::Delay, .N = 700, .Ms = 100},
                   {.Do = TDo::Reset, .Done = {0, 1, 2}, .Next = Nothing},
                   {.Do = TDo::Queue, .N = 300, .Next = TWhere{3, 0}, .Offered = 300},
                   {.Do = TDo::Write},
                   {.Do = TDo::Delay, .N = 0, .Ms = 500, .Done = {3}}}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tonkarel::audio
