// The process's one message queue and its table of live targets.
//
// Posting takes the queue lock only long enough to check the target and append; the target's
// WndProc always runs outside every lock, so a handler may post, create or destroy targets, or
// pump the queue again (a nested loop, as a modal dialog does).

#include "platform/WindowMessages.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tonkarel::platform {
namespace {

struct TQueuedMessage {
    HWND Window;
    TMessage Message;
};

struct TMessageQueue {
    std::mutex Lock;
    std::condition_variable Posted;
    std::unordered_map<HWND, TWinControl*> Targets;
    std::deque<TQueuedMessage> Queue;
    HWND NextHandle = 1;  // never reused: a stale handle can never reach a newer target

    // Held while the hook runs, so that replacing it waits for a call under way.
    std::mutex HookLock;
    std::function<void()> Hook;

    std::mutex ErrorLock;
    std::function<void(std::string_view)> ErrorHandler;
};

TMessageQueue& Queue() {
    static TMessageQueue queue;
    return queue;
}

void WriteToStandardError(std::string_view text) { std::cerr << text << '\n'; }

}  // namespace

TWinControl::TWinControl() {
    auto& q = Queue();
    std::lock_guard lock(q.Lock);
    handle_ = q.NextHandle++;
    q.Targets.emplace(handle_, this);
}

TWinControl::~TWinControl() {
    auto& q = Queue();
    std::lock_guard lock(q.Lock);
    q.Targets.erase(handle_);
    std::erase_if(q.Queue, [this](const TQueuedMessage& m) { return m.Window == handle_; });
}

bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto& q = Queue();
    {
        std::lock_guard lock(q.Lock);
        if (!q.Targets.contains(window)) return false;
        q.Queue.push_back({window, {msg, wParam, lParam}});
    }
    q.Posted.notify_all();
    std::lock_guard hookLock(q.HookLock);
    if (q.Hook) q.Hook();
    return true;
}

bool DispatchOneMessage() {
    auto& q = Queue();
    TWinControl* target = nullptr;
    TMessage message;
    {
        std::lock_guard lock(q.Lock);
        if (q.Queue.empty()) return false;
        const TQueuedMessage next = q.Queue.front();
        q.Queue.pop_front();
        // A destroyed target's messages are purged with it; the lookup guards the rest.
        if (auto it = q.Targets.find(next.Window); it != q.Targets.end()) target = it->second;
        message = next.Message;
    }
    if (target == nullptr) return true;
    try {
        target->WndProc(message);
    } catch (const std::exception& e) {
        ReportHandlerError(e.what());
    } catch (...) {
        ReportHandlerError("An unknown error occurred while handling a message");
    }
    return true;
}

std::size_t DispatchPendingMessages() {
    std::size_t count = 0;
    while (DispatchOneMessage()) ++count;
    return count;
}

bool WaitForMessage(std::chrono::milliseconds timeout) {
    auto& q = Queue();
    std::unique_lock lock(q.Lock);
    return q.Posted.wait_for(lock, timeout, [&q] { return !q.Queue.empty(); });
}

std::size_t QueuedMessageCount() {
    auto& q = Queue();
    std::lock_guard lock(q.Lock);
    return q.Queue.size();
}

bool IsWindow(HWND window) {
    auto& q = Queue();
    std::lock_guard lock(q.Lock);
    return q.Targets.contains(window);
}

void SetMessagePostedHook(std::function<void()> hook) {
    auto& q = Queue();
    std::lock_guard hookLock(q.HookLock);
    q.Hook = std::move(hook);
}

void SetDefaultErrorHandler(std::function<void(std::string_view)> handler) {
    auto& q = Queue();
    std::lock_guard lock(q.ErrorLock);
    q.ErrorHandler = std::move(handler);
}

void ReportHandlerError(std::string_view text) {
    auto& q = Queue();
    std::function<void(std::string_view)> handler;
    {
        std::lock_guard lock(q.ErrorLock);
        handler = q.ErrorHandler;
    }
    // Without a handler of its own, or when the handler fails too, the text still reaches the user.
    if (!handler) {
        WriteToStandardError(text);
        return;
    }
    try {
        handler(text);
    } catch (...) {
        WriteToStandardError(text);
    }
}

}  // namespace tonkarel::platform
