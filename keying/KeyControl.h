#pragma once
// When the transmitter is keyed, on the stream's own timeline. Pure bookkeeping over stream
// positions (samples since the stream started) and a clock the caller passes in; it drives the key
// it is given and knows nothing of devices, windows or threads.
//
//   run:   keyed before the stream starts; unkeyed the tail after the stream has ended (every
//          sample played, the device closed).
//   calls: keyed when the buffer holding a call's lead-in starts playing; unkeyed once the last
//          call's last sample, the hold and the tail have been played with no call taken since.
//          A call taken while unkeyed (or while the unkey is already due) gets the lead-in first.
// Before any call after keying come the TX delay's idle groups (rounded up to whole groups). The
// transmit timeout unkeys after that much continuous keying and reports it as a failure.
// Every failure leaves the key unkeyed as far as the key allows; the caller stops the stream. An
// unkey that fails is tried again (see UnkeyRetry.h) and then given up: the failure says the
// transmitter may still be keyed, once, and the control does nothing more with the key. While
// keyed, the key is asked every KeyCheckInterval whether its device still answers, so that a lost
// rig stops the stream at once instead of at the timeout.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

#include "keying/TransmitterKey.h"
#include "keying/UnkeyRetry.h"

namespace tonkarel::keying {

using TStreamPosition = std::uint64_t;
using TKeyClock = std::chrono::steady_clock;

enum class TKeyMode { Run, Calls };

struct TKeyTiming {
    std::chrono::milliseconds TxDelay{300};
    std::chrono::milliseconds TxTail{100};
    std::chrono::seconds Timeout{180};  // 0: no limit
    std::chrono::milliseconds Hold{2000};
    TKeyMode Mode = TKeyMode::Run;
};

inline constexpr std::chrono::seconds KeyCheckInterval{1};

class TKeyControl {
public:
    // idleGroupSamples: the length of one idle group; frameRate: samples per second; retryClock:
    // the time a failed unkey is tried again by.
    TKeyControl(TTransmitterKey& key, TKeyTiming timing, std::uint32_t frameRate, std::uint64_t idleGroupSamples,
                TRetryClock& retryClock = SteadyRetryClock());
    ~TKeyControl();  // unkeys a key still keyed (once; a given-up key is left alone)
    TKeyControl(const TKeyControl&) = delete;
    TKeyControl& operator=(const TKeyControl&) = delete;

    // Idle groups that make up the TX delay.
    std::size_t TxDelayGroups() const noexcept;

    // Before the stream's first sample: keys in run mode.
    std::optional<TKeyError> StreamStarting(TKeyClock::time_point now);

    // A call is about to be appended at `at` (where the next group begins). Returns how many idle
    // groups must go before it as the lead-in, and plans the key for the first of them.
    std::size_t CallTaken(TStreamPosition at);
    // The last call taken ends with the sample at `last`.
    void CallEnds(TStreamPosition last);

    // The device has played every sample before `played`; the buffer playing now ends at `started`.
    // Carries out what is due. An error (the key failed, or the timeout) means: stop sending.
    std::optional<TKeyError> Advance(TStreamPosition started, TStreamPosition played, TKeyClock::time_point now);

    // Every sample has been played and the stream is over: the tail runs from now.
    void StreamEnded(TKeyClock::time_point now);
    // The clock has moved: the tail's end unkeys, the timeout unkeys and fails.
    std::optional<TKeyError> Tick(TKeyClock::time_point now);

    // The process is about to stop (Ctrl-Z): unkeys at once, whatever is planned. Resumed, once
    // it runs again: a run that was keyed keys again as the buffer holding `at` (the next sample
    // handed to the device) plays, and a call taken before the TX delay has passed from there gets
    // the lead-in; in calls mode the next call keys behind its lead-in as always.
    std::optional<TKeyError> Suspend();
    void Resumed(TStreamPosition at);

    // A failure elsewhere: unkey at once, whatever is planned. Nothing once the key was given up:
    // that failure has been returned already.
    std::optional<TKeyError> UnkeyNow();

    // Keyed, as far as this control holds the key down; false once it has given up on the key.
    bool Keyed() const noexcept { return keyed_ && !gaveUp_; }
    // An unkey failed for good: the transmitter may still be keyed, and nothing more is tried.
    bool GaveUp() const noexcept { return gaveUp_; }
    // Unkeyed after the stream ended, with nothing left to do.
    bool Finished() const noexcept { return (ended_ && !keyed_) || gaveUp_; }
    // When Tick next has something to do, if ever.
    std::optional<TKeyClock::time_point> NextDeadline() const;

private:
    struct TPlanned {
        TStreamPosition At;
        bool Keyed;
    };

    std::optional<TKeyError> Set(bool keyed, TKeyClock::time_point now);
    // Unkeys with the tries again; a failure gives the key up.
    std::optional<TKeyError> Release();
    void DropPlans();
    bool TimeoutApplies() const;
    std::optional<TKeyError> CheckTimeout(TKeyClock::time_point now);
    std::optional<TKeyError> CheckDevice(TKeyClock::time_point now);
    TStreamPosition Samples(std::chrono::milliseconds duration) const;

    TTransmitterKey& key_;
    TKeyTiming timing_;
    std::uint32_t frameRate_;
    std::uint64_t idleGroupSamples_;
    TRetryClock& retryClock_;

    bool keyed_ = false;
    bool gaveUp_ = false;
    TKeyClock::time_point keyedSince_{};
    TKeyClock::time_point nextCheck_{};
    std::deque<TPlanned> planned_;            // in stream order
    std::optional<TStreamPosition> unkeyAt_;  // calls mode: the planned unkey, while it can be called off
    bool ended_ = false;
    std::optional<TKeyClock::time_point> tailEnds_;
    bool suspendedKeyed_ = false;
    std::optional<TStreamPosition> leadInUntil_;  // after a resume: calls before it get the lead-in
};

}  // namespace tonkarel::keying
