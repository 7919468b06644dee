/*
 * Keeps the state of a run in a table-driven state machine. The public handlers turn what happened
 * into an event, and Apply looks up the row for the current state and that event, then sets the
 * next state and the timer. The buttons are not stored but read from a second table by state.
 * StartClicked has to come before DeviceOpened, which is ignored while stopped.
 */
#include "untMain/RunControl.h"

#include <algorithm>
#include <array>

namespace tonkarel::window {

namespace {
struct TButtons {
    TRunState State;
    bool Start;
    bool Stop;
};
constexpr std::array<TButtons, 4> ButtonTable{{
    {TRunState::Stopped, true, false},
    {TRunState::Starting, false, false},
    {TRunState::Running, false, true},
    {TRunState::Draining, false, false},
}};

// The result is dereferenced unchecked, so a new state needs a row in the table.
const TButtons& ButtonsOf(TRunState state) { return *std::ranges::find(ButtonTable, state, &TButtons::State); }
}  // namespace

bool TRunControl::StartEnabled() const { return ButtonsOf(state_).Start; }
bool TRunControl::StopEnabled() const { return ButtonsOf(state_).Stop; }

// The box's tick matters to FollowBox alone, which a successful start uses; the other events leave
// it at its default.
bool TRunControl::Apply(TEvent event, bool zufallTicked) {
    using S = TRunState;
    using E = TEvent;
    using T = TTimerEffect;
    static constexpr std::array<TTransition, 9> Transitions{{
        {S::Stopped, E::StartPlayed, S::Starting, T::FollowBox},
        {S::Stopped, E::StartFailed, S::Stopped, T::Off},
        {S::Starting, E::DeviceOpened, S::Running, T::Keep},
        {S::Running, E::StopClicked, S::Draining, T::Off},
        {S::Starting, E::CloseRequested, S::Draining, T::Off},
        {S::Running, E::CloseRequested, S::Draining, T::Off},
        // After a drain the timer stays as the box last set it.
        {S::Draining, E::DeviceClosed, S::Stopped, T::Keep},
        // The device closed without Stop: it gave up (a refused write).
        {S::Running, E::DeviceClosed, S::Stopped, T::Off},
        {S::Starting, E::DeviceClosed, S::Stopped, T::Off},
    }};
    const auto* row =
        std::ranges::find_if(Transitions, [&](const TTransition& t) { return t.From == state_ && t.Event == event; });
    // A pair without a row, such as StopClicked while Draining, changes neither state nor timer.
    if (row == Transitions.end()) return false;
    state_ = row->To;
    switch (row->Timer) {
        case T::Keep:
            break;
        case T::FollowBox:
            timer_ = zufallTicked;
            break;
        case T::Off:
            timer_ = false;
            break;
    }
    return true;
}

void TRunControl::StartClicked(bool zufallTicked, bool played) {
    Apply(played ? TEvent::StartPlayed : TEvent::StartFailed, zufallTicked);
}

void TRunControl::DeviceOpened() { Apply(TEvent::DeviceOpened); }

void TRunControl::StopClicked() { Apply(TEvent::StopClicked); }

void TRunControl::CloseRequested() { Apply(TEvent::CloseRequested); }

TCloseCause TRunControl::DeviceClosed() {
    // Read before Apply overwrites it with Stopped, since the cause depends on the state left. A
    // close request also leads to Draining and so counts as OperatorStop.
    const TRunState before = state_;
    if (!Apply(TEvent::DeviceClosed)) return TCloseCause::None;
    return before == TRunState::Draining ? TCloseCause::OperatorStop : TCloseCause::Unexpected;
}

void TRunControl::ZufallClicked(bool ticked) {
    // While stopped the tick is not stored here; the next successful start picks it up.
    if (!StartEnabled()) timer_ = ticked;
}

}  // namespace tonkarel::window
