#pragma once
// Window messages: targets with a handle, messages posted to them from any thread and dispatched
// by number, one at a time, on the GUI thread. A message is never delivered inside the call that
// posted it: it waits in the queue until the loop runs. A message for a target that no longer
// exists is dropped.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace tonkarel::platform {

using HWND = std::uint64_t;  // 0 names no window
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
};

// Base of every message target (the stand-in for a windowed control). Construction gives it a
// fresh handle; destruction withdraws the handle, so messages still queued for it are dropped.
class TWinControl {
public:
    TWinControl();
    virtual ~TWinControl();
    TWinControl(const TWinControl&) = delete;
    TWinControl& operator=(const TWinControl&) = delete;

    HWND Handle() const { return handle_; }

    // Dispatches one message by number; unknown numbers are ignored.
    virtual void WndProc(TMessage& message) = 0;

private:
    HWND handle_;
};

// Thread-safe. Returns false when the handle names no live target at the time of posting.
bool PostMessage(HWND window, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

// GUI thread only. Dispatches the oldest queued message; false when the queue was empty.
bool DispatchOneMessage();

// GUI thread only. Dispatches until the queue is empty, including messages posted meanwhile;
// returns how many were dispatched.
std::size_t DispatchPendingMessages();

// GUI thread only. Blocks until a message is queued or the timeout passes; true if one is queued.
bool WaitForMessage(std::chrono::milliseconds timeout);

// Thread-safe. How many messages wait in the queue (for tests and diagnostics).
std::size_t QueuedMessageCount();

// Thread-safe. Whether the handle names a live target.
bool IsWindow(HWND window);

// Called, on the posting thread, after each successful post; the Qt bridge uses it to wake its
// event loop. Pass an empty function to remove it. Setting the hook waits for a call of the previous
// one that is under way, so once it returns the old hook is never called again; the hook itself must
// not post messages or set the hook.
void SetMessagePostedHook(std::function<void()> hook);

// What happens to an exception that escapes a message handler: the handler receives its text.
// The default writes it to standard error. The dispatch always carries on.
void SetDefaultErrorHandler(std::function<void(std::string_view)> handler);
void ReportHandlerError(std::string_view text);

}  // namespace tonkarel::platform
