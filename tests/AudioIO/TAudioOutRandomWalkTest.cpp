// A seeded random walk over the engine's operations, the device's returns and refusals, and the
// message loop, checking after every step what must always hold:
// - no buffer is released or refilled while the device holds it;
// - Outstanding is what the device holds, plus returns still waiting in the message queue;
// - every written buffer comes back exactly once, and no call reaches a closed handle;
// - OnStart and OnStop alternate;
// - once closed, the component can always be played again.
// The seed and the step are printed with any failure; the walk is the same on every run.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioIO/SimulatedWaveOut.h"
#include "AudioIO/TAudioOut.h"
#include "platform/GlobalMemory.h"
#include "platform/WindowMessages.h"

namespace tonkarel::audio {
namespace {

// Runs a TAudioOut on the simulated device through weighted random actions and checks after each
// that its counters, the device's queue and the message queue agree. TWalk holds the component,
// the device and the random generator; Step draws one action, runs it and calls CheckInvariants.
// The component calls back through its start, stop and fill handlers, and the free hook watches
// released memory, so some checks run in the middle of an operation. Returns take two stages:
// Deliver has the device post them and Pump lets the component handle them, with pending_ counting
// those in between.
enum class TFillMode { Accept, RefuseSome, ThrowOnce };

class TWalk {
public:
    // The hooks are set before Build so that they cover the first component too. They are global
    // and capture this, so only one walk may be alive at a time. The error handler merely counts,
    // which keeps a reported error from ending the walk.
    explicit TWalk(unsigned seed) : rng_(seed) {
        platform::SetGlobalFreeHook([this](const void* data, std::size_t) { CheckNotHeld(data, "released"); });
        platform::SetDefaultErrorHandler([this](std::string_view) { ++reported_; });
        Build();
    }

    // The component goes first, while the free hook can still compare its blocks with the device's
    // queue. Messages left over are dispatched next, and the hooks are cleared last because they
    // point at this object.
    ~TWalk() {
        audio_.reset();
        platform::DispatchPendingMessages();
        platform::SetGlobalFreeHook({});
        platform::SetDefaultErrorHandler({});
    }

    std::string Step() {
        struct TAction {
            const char* Name;
            int Weight;
            void (TWalk::*Run)();
        };
        static constexpr TAction actions[] = {
            {"Play", 14, &TWalk::Play},
            {"FinishPlay", 7, &TWalk::FinishPlay},
            {"AbortPlay", 3, &TWalk::AbortPlay},
            {"Paused", 6, &TWalk::Paused},
            {"Deliver", 30, &TWalk::Deliver},
            {"Pump", 25, &TWalk::Pump},
            {"Refuse", 5, &TWalk::Refuse},
            {"FillMode", 5, &TWalk::FillMode},
            {"BufferSize", 3, &TWalk::BufferSize},
            {"NumBuffers", 2, &TWalk::NumBuffers},
            {"Recreate", 1, &TWalk::Recreate},
        };
        int total = 0;
        for (const TAction& a : actions) total += a.Weight;
        // The weights add up to 101, so pick is 0 to 100 and each row takes a stretch as long as
        // its weight. A pick of 16 passes Play (16 - 14 = 2) and lands on FinishPlay, as 2 is
        // below 7. Some row always takes it, so the empty name at the end is not returned.
        int pick = Uniform(0, total - 1);
        for (const TAction& a : actions) {
            if (pick < a.Weight) {
                (this->*a.Run)();
                CheckInvariants();
                return a.Name;
            }
            pick -= a.Weight;
        }
        return "";
    }

    // What the walk went through, so that a walk that never reaches the interesting states fails.
    struct TCoverage {
        int Played = 0;              // successful Plays
        int Drained = 0;             // closes by the return that emptied the ring
        int AbortedWithPending = 0;  // aborts with returns still queued as messages
        int Refused = 0;             // device calls refused
        int Threw = 0;               // exceptions from the fill handler
        int DestroyedOpen = 0;       // components destroyed with their device open
    };
    const TCoverage& Coverage() const { return coverage_; }

    // Ends the walk: whatever state it is in, a clean run plays and finishes.
    void PlayCleanRun() {
        // Planned refusals and the fill mode outlast the step that set them, so both are cleared
        // before a run that has to succeed.
        sim_.ClearRefusals();
        mode_ = TFillMode::Accept;
        // An open component refuses Play, so a running one is aborted first, and the pump then
        // handles the returns it left in the queue.
        if (audio_->IsOpen()) audio_->AbortPlay();
        Pump();
        audio_->SetPaused(false);
        ASSERT_TRUE(audio_->Play(&ref_)) << audio_->LastError();
        audio_->FinishPlay();
        // The ring has at most four buffers, so sixteen rounds are plenty, and a component that
        // never closes fails the check below instead of looping forever.
        for (int i = 0; i < 16 && audio_->IsOpen(); ++i) {
            sim_.DeliverDone(1);
            Pump();
        }
        EXPECT_FALSE(audio_->IsOpen());
        EXPECT_EQ(starts_, stops_);
        CheckInvariants();
    }

private:
    // Both ends are included. The standard fixes the output of mt19937 but not of the
    // distribution, so another standard library may walk differently from the same seed.
    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

    void Build() {
        audio_ = std::make_unique<TAudioOut>(nullptr);
        // Renewed with each component, since the earlier address is dangling once that one is
        // gone.
        ref_ = audio_.get();
        audio_->SetBufferSize(4098);
        audio_->SetFrameRate(22025);
        audio_->SetQuantization(8);
        audio_->OnStart = [this](platform::TObject*) {
            // The two counts are equal while stopped and starts_ is one ahead while started.
            // Checking this in both handlers catches a repeated or missing call at the moment it
            // happens.
            EXPECT_EQ(starts_, stops_) << "OnStart twice";
            ++starts_;
        };
        audio_->OnStop = [this](platform::TObject*) {
            EXPECT_EQ(starts_, stops_ + 1) << "OnStop without OnStart";
            ++stops_;
        };
        audio_->OnFillBuffer = [this](std::uint8_t* buffer, std::int32_t& size) { return Fill(buffer, size); };
        // Alternation is checked for each component by itself, and returns still queued for an
        // earlier device are not owed to the new one.
        starts_ = stops_ = 0;
        pending_ = 0;
    }

    bool Fill(std::uint8_t* buffer, std::int32_t& size) {
        EXPECT_TRUE(audio_->IsOpen()) << "filled without a device";
        CheckNotHeld(buffer, "refilled");
        // Counted before the handler may refuse or throw, so a refusal of the very first buffer
        // leaves exactly 1, which Play relies on to explain a failure.
        ++fillsThisPlay_;
        std::fill(buffer, buffer + size, static_cast<std::uint8_t>(fillsThisPlay_));
        switch (mode_) {
            case TFillMode::Accept:
                break;
            case TFillMode::RefuseSome:
                // Refuses one fill in four on average.
                if (Uniform(0, 3) == 0) return false;
                break;
            case TFillMode::ThrowOnce:
                // Set back before the throw, so one choice of this mode gives one exception and
                // later fills are accepted.
                mode_ = TFillMode::Accept;
                ++coverage_.Threw;
                throw std::runtime_error("fill handler failed");
        }
        return true;
    }

    void CheckNotHeld(const void* data, const char* what) {
        // Serves the free hook as well as Fill. The hook sees blocks of both kinds, so the address
        // is compared with the header as well as with its data.
        for (const WAVEHDR* header : sim_.Queue()) {
            EXPECT_NE(static_cast<const void*>(header->lpData), data) << "a buffer at the device was " << what;
            EXPECT_NE(static_cast<const void*>(header), data) << "a header at the device was " << what;
        }
    }

    // ---- actions ----

    void Play() {
        const bool wasOpen = audio_->IsOpen();
        const bool pumped = platform::QueuedMessageCount() == 0;
        // Kept as an index, because the record grows during Play and an iterator taken now could
        // become invalid.
        const std::size_t before = sim_.Calls().size();
        fillsThisPlay_ = 0;
        bool played = false;
        bool threw = false;
        try {
            played = audio_->Play(&ref_);
        } catch (const std::runtime_error&) {
            threw = true;
        }
        coverage_.Refused +=
            static_cast<int>(std::count_if(sim_.Calls().begin() + static_cast<std::ptrdiff_t>(before),
                                           sim_.Calls().end(), [](const auto& c) { return c.Refused; }));
        // Play on an open component must return false, set its text and leave the device alone, so
        // nothing further is compared.
        if (wasOpen) {
            EXPECT_FALSE(played);
            EXPECT_EQ(audio_->LastError(), AlreadyOpenError);
            EXPECT_EQ(sim_.Calls().size(), before);
            return;
        }
        // The component was closed before this Play, so returns still queued belong to an earlier
        // device and must not count for the new one.
        pending_ = 0;
        coverage_.Played += played;
        if (!played) {
            const bool refused = std::any_of(sim_.Calls().begin() + static_cast<std::ptrdiff_t>(before),
                                             sim_.Calls().end(), [](const auto& c) { return c.Refused; });
            // A closed component may fail to play for three reasons only: a refused device call, a
            // refused first fill or an exception. A failure after three fills with no refusal and
            // no exception is an error.
            const bool firstFillRefused = fillsThisPlay_ == 1;
            EXPECT_TRUE(refused || firstFillRefused || threw)
                << "a closed component failed to play: " << audio_->LastError();
            EXPECT_FALSE(audio_->IsOpen());
        }
        // The count is held to one only if no messages were waiting before this Play.
        if (pumped) {
            EXPECT_EQ(audio_->NotifierCount(), 1u) << "notification windows pile up";
        }
    }

    void FinishPlay() { audio_->FinishPlay(); }

    void AbortPlay() {
        // Looked at before the abort, which closes the device. The condition adds 0 or 1.
        coverage_.AbortedWithPending += audio_->IsOpen() && pending_ > 0;
        audio_->AbortPlay();
        EXPECT_FALSE(audio_->IsOpen());
    }

    void Paused() { audio_->SetPaused(Uniform(0, 1) == 1); }

    void Deliver() {
        // DeliverDone posts messages without running them, so Outstanding stays the same and
        // pending_ makes up for the shorter queue. A paused device delivers nothing and adds 0.
        const HWAVEOUT device = sim_.Device();
        const std::size_t delivered = sim_.DeliverDone(static_cast<std::size_t>(Uniform(1, 3)));
        if (audio_->IsOpen() && device == audio_->Device()) pending_ += static_cast<int>(delivered);
    }

    void Pump() {
        const bool wasOpen = audio_->IsOpen();
        const int refusedBefore = RefusedCalls();
        platform::DispatchPendingMessages();
        // Open before the dispatch and closed after it means that a handled message closed the
        // component, with no call from the walk.
        coverage_.Drained += wasOpen && !audio_->IsOpen();
        // Returned buffers are filled and written again during the dispatch, so planned refusals
        // can strike here as well as in Play.
        coverage_.Refused += RefusedCalls() - refusedBefore;
        pending_ = 0;
        EXPECT_EQ(starts_, stops_ + (audio_->IsOpen() ? 1 : 0)) << "OnStart/OnStop out of step";
    }

    void Refuse() {
        static constexpr const char* operations[] = {"waveOutOpen", "waveOutPrepareHeader", "waveOutWrite"};
        static constexpr MMRESULT codes[] = {MMSYSERR_NOMEM, MMSYSERR_ERROR, MMSYSERR_ALLOCATED};
        // The last number says which coming call of that operation fails. With 3 on
        // waveOutPrepareHeader two headers are prepared before the third fails, so the component
        // has to undo a half-finished start.
        sim_.Refuse(operations[Uniform(0, 2)], codes[Uniform(0, 2)], static_cast<unsigned>(Uniform(1, 6)));
    }

    void FillMode() {
        const int pick = Uniform(0, 9);
        // Of the ten values six accept, three refuse some fills and one throws.
        mode_ = pick < 6 ? TFillMode::Accept : pick < 9 ? TFillMode::RefuseSome : TFillMode::ThrowOnce;
    }

    void BufferSize() {
        static constexpr int sizes[] = {1024, 4098, 8192};
        const int size = sizes[Uniform(0, 2)];
        // Taken before the call: while the device is open the attempt must leave the same block
        // and the same size behind.
        const platform::HGLOBAL held = audio_->BufferMem(0);
        const int old = audio_->BufferSize();
        audio_->SetBufferSize(size);
        if (audio_->IsOpen()) {
            EXPECT_EQ(audio_->LastError(), BuffersInUseError);
            EXPECT_EQ(audio_->BufferMem(0), held);
            EXPECT_EQ(audio_->BufferSize(), old);
        } else {
            // At 8-bit mono a frame is one byte, and all three sizes are above the floor, so the
            // size reads back unchanged.
            EXPECT_EQ(audio_->BufferSize(), size);
        }
    }

    // Stays within the limits of the property and may fall in the middle of a run, when the device
    // still holds buffers.
    void NumBuffers() { audio_->SetNumBuffers(Uniform(2, 4)); }

    // The component goes, open or not, and a new one takes its place.
    void Recreate() {
        coverage_.DestroyedOpen += audio_->IsOpen();
        // Nothing is pumped here, so messages meant for the old component can still be queued when
        // the new one takes over.
        audio_.reset();
        EXPECT_EQ(sim_.OpenDevices(), 0u) << "destroyed with its device open";
        Build();
    }

    // ---- what must always hold ----

    void CheckInvariants() {
        EXPECT_EQ(audio_->Outstanding(), audio_->FillCount() - audio_->ReturnCount());
        if (audio_->IsOpen()) {
            EXPECT_EQ(sim_.OpenDevices(), 1u);
            EXPECT_EQ(sim_.Device(), audio_->Device());
            // With three buffers written and one delivered but not pumped, the device holds 2 and
            // pending_ is 1, which gives the 3 outstanding.
            EXPECT_EQ(audio_->Outstanding(), static_cast<int>(sim_.Queue().size()) + pending_)
                << "Outstanding is not what the device holds";
            EXPECT_EQ(audio_->FillCount(), WritesSinceOpen()) << "a buffer counted that was not written";
        } else {
            EXPECT_EQ(sim_.OpenDevices(), 0u) << "the device stayed open";
            EXPECT_EQ(audio_->Outstanding(), 0);
            EXPECT_FALSE(audio_->Playing());
        }
        // The device's own rules refused nothing: no write of a held buffer, no close with buffers
        // out, no call on a closed handle.
        for (; checked_ < sim_.Calls().size(); ++checked_) {
            // The record only grows, and checked_ remembers how far it was read, so each call is
            // judged once and a long walk does not read it all again at every step.
            const auto& call = sim_.Calls()[checked_];
            // Unpreparing a header is the one operation that may report an error without a planned
            // refusal, though never an invalid handle.
            const bool mayFail = call.Operation == "waveOutUnprepareHeader";
            if (!call.Refused && !mayFail) {
                EXPECT_EQ(call.Result, MMSYSERR_NOERROR) << call.Operation;
            }
            EXPECT_NE(call.Result, MMSYSERR_INVALHANDLE) << call.Operation << " on a closed handle";
        }
    }

    // Counts over the whole record, so Pump takes the difference of two readings to get its own
    // share.
    int RefusedCalls() const {
        return static_cast<int>(
            std::count_if(sim_.Calls().begin(), sim_.Calls().end(), [](const auto& c) { return c.Refused; }));
    }

    // Reads the record backwards to the latest open that succeeded. Refused opens on the way are
    // passed over and refused writes are not counted, as neither changes what the device holds.
    int WritesSinceOpen() const {
        int writes = 0;
        for (auto call = sim_.Calls().rbegin(); call != sim_.Calls().rend(); ++call) {
            if (call->Operation == "waveOutOpen" && call->Result == MMSYSERR_NOERROR) break;
            if (call->Operation == "waveOutWrite" && call->Result == MMSYSERR_NOERROR) ++writes;
        }
        return writes;
    }

    std::mt19937 rng_;
    // Stands before audio_, so it is the current driver when Build makes the first component and
    // is destroyed after the last one.
    TSimulatedWaveOut sim_;
    std::unique_ptr<TAudioOut> audio_;
    TAudioOut* ref_ = nullptr;
    TFillMode mode_ = TFillMode::Accept;
    int starts_ = 0;
    int stops_ = 0;
    int pending_ = 0;  // returns of the open device posted and not yet handled
    int fillsThisPlay_ = 0;
    int reported_ = 0;
    std::size_t checked_ = 0;
    TCoverage coverage_;
};

class TAudioOutRandomWalk : public ::testing::TestWithParam<unsigned> {};

TEST_P(TAudioOutRandomWalk, KeepsItsInvariantsAtEveryStep) {
    const unsigned seed = GetParam();
    TWalk walk(seed);
    for (int step = 0; step < 5000; ++step) {
        const std::string action = walk.Step();
        // The checks inside TWalk do not stop the test, so the walk ends here at the first bad
        // step; later failures would mostly follow from it.
        if (HasFailure()) {
            ADD_FAILURE() << "random walk seed " << seed << ", step " << step << " (" << action << ")";
            return;
        }
    }
    walk.PlayCleanRun();
    if (HasFailure()) ADD_FAILURE() << "random walk seed " << seed << ", final clean run";
    const auto& seen = walk.Coverage();
    // A change to the weights, the order of the actions or the number of draws gives each seed
    // another walk, so these minimums have to be looked at again after one.
    EXPECT_GT(seen.Played, 100);
    EXPECT_GT(seen.Drained, 20);
    EXPECT_GT(seen.AbortedWithPending, 5);
    EXPECT_GT(seen.Refused, 20);
    EXPECT_GT(seen.Threw, 5);
    EXPECT_GT(seen.DestroyedOpen, 5);
    std::cout << "seed " << seed << ": " << seen.Played << " plays, " << seen.Drained << " closed by returns, "
              << seen.AbortedWithPending << " aborts with returns queued, " << seen.Refused << " refusals, "
              << seen.Threw << " fill exceptions, " << seen.DestroyedOpen << " destroyed open\n";
}

INSTANTIATE_TEST_SUITE_P(Seeds, TAudioOutRandomWalk, ::testing::Values(20261218u, 4711u, 1u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             // Gives names such as Seed4711, since a parameter name may not
                             // contain spaces or punctuation.
                             return "Seed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace tonkarel::audio
