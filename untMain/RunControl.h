#pragma once
// The run control: which of Start, Stop and the random call timer are on, as transmission is
// started, the device reports its open and close, and the operator stops it.

namespace tonkarel::window {

enum class TRunState {
    Stopped,   // Start on, Stop off
    Starting,  // both off until the device reports that it is open
    Running,   // Stop on
    Draining,  // both off while the buffers at the device play out
};

// What ended a run, as seen when the device reports its close.
enum class TCloseCause {
    None,  // no run was in progress (a late report of a start that already failed)
    OperatorStop,
    Unexpected,  // the device closed by itself: the operator had not pressed Stop
};

class TRunControl {
public:
    TRunState State() const { return state_; }
    bool StartEnabled() const;
    bool StopEnabled() const;
    bool TimerEnabled() const { return timer_; }

    // Start was pressed; `played` is what the component's Play returned. A start that failed goes
    // straight back to stopped with the timer off, so Start can be tried again.
    void StartClicked(bool zufallTicked, bool played);
    void DeviceOpened();
    void StopClicked();
    // The window is to close: a run in progress drains as after Stop, also one still starting.
    void CloseRequested();
    TCloseCause DeviceClosed();
    // The random generator box follows the timer only while Start is disabled.
    void ZufallClicked(bool ticked);

private:
    enum class TEvent { StartPlayed, StartFailed, DeviceOpened, StopClicked, CloseRequested, DeviceClosed };
    enum class TTimerEffect { Keep, FollowBox, Off };
    struct TTransition {
        TRunState From;
        TEvent Event;
        TRunState To;
        TTimerEffect Timer;
    };
    // Returns false when the event means nothing in the current state.
    bool Apply(TEvent event, bool zufallTicked = false);

    TRunState state_ = TRunState::Stopped;
    bool timer_ = false;
};

}  // namespace tonkarel::window
