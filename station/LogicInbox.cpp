/*
 * Hands jobs from any thread to the logic thread: Post queues one and sends a message if none was
 * waiting, WndProc runs what has gathered, Close drops it.
 */
#include "station/LogicInbox.h"

#include <utility>

namespace tonkarel::station {

bool TLogicInbox::Post(std::function<void()> job) {
    {
        std::lock_guard guard(lock_);
        if (closed_) return false;
        jobs_.push_back(std::move(job));
        // One message wakes the loop for every job waiting.
        if (jobs_.size() > 1) return true;
    }
    return platform::PostMessage(Handle(), JobMessage);
}

void TLogicInbox::Close() {
    // Emptied after the lock is released, since a dropped job's destructor may run code that posts
    // again.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        dropped.swap(jobs_);
    }
}

void TLogicInbox::WndProc(platform::TMessage& message) {
    if (message.Msg != JobMessage) return;
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard guard(lock_);
        // Taking the whole queue lets jobs post more without deadlock, and the next Post finds it
        // empty and sends a new message.
        batch.swap(jobs_);
    }
    for (auto& job : batch) job();
}

}  // namespace tonkarel::station
