#pragma once
// How the HTTP and MQTT threads reach the station: they post a job, and the logic thread runs it
// while it pumps its window messages, one job at a time, between the device's notifications. No
// other thread ever touches the queue, the database or the engine.

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/WindowMessages.h"

namespace tonkarel::station {

class TLogicInbox final : public platform::TWinControl {
public:
    static constexpr platform::UINT JobMessage = 0x8101;

    // Any thread. False once the inbox is closed; the job is then never run.
    bool Post(std::function<void()> job);
    // Any thread: runs the job on the logic thread and waits for its result, or gives nothing when
    // the inbox closed or the logic thread did not get to it in time.
    template <class T>
    std::optional<T> Ask(std::function<T()> job, std::chrono::milliseconds timeout);

    // Logic thread. Refuses new jobs and drops the waiting ones, so nobody waits on them.
    void Close();

    void WndProc(platform::TMessage& message) override;

private:
    std::mutex lock_;
    std::deque<std::function<void()>> jobs_;
    bool closed_ = false;
};

template <class T>
std::optional<T> TLogicInbox::Ask(std::function<T()> job, std::chrono::milliseconds timeout) {
    auto answer = std::make_shared<std::promise<T>>();
    std::future<T> result = answer->get_future();
    // A job that throws hands its exception to the asker.
    const auto run = [answer, job = std::move(job)] {
        try {
            answer->set_value(job());
        } catch (...) {
            answer->set_exception(std::current_exception());
        }
    };
    if (!Post(run)) return std::nullopt;
    answer.reset();  // a dropped job breaks the promise, which ends the wait at once
    if (result.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    try {
        return result.get();
    } catch (const std::future_error&) {
        return std::nullopt;  // dropped unrun
    }
}

}  // namespace tonkarel::station
