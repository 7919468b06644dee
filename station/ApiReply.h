#pragma once
// The answer to one API request, given once from whichever thread has it. The asker may give up
// waiting (it then answers "try again" itself), but only before the work has begun: whatever
// would commit claims the reply first, so that a request told to try again has changed nothing.
// A reply dropped unanswered answers 503 ("try again") as it goes.

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>

namespace tonkarel::station {

struct TApiAnswer {
    int Status = 200;
    nlohmann::json Body;  // null for no body
};

class TApiReply {
public:
    TApiReply() = default;
    explicit TApiReply(std::function<void(TApiAnswer)> deliver)
        : shared_(std::make_shared<TShared>(std::move(deliver))) {}

    // Claims the request for work that changes something; false when the asker has given up, and
    // the work must then not be done.
    bool Begin() const {
        int expected = Waiting;
        return !shared_ || shared_->State.compare_exchange_strong(expected, Working) || expected == Working;
    }
    // The asker stops waiting; true if no work had begun, which now never will.
    bool GiveUp() const {
        int expected = Waiting;
        return shared_ && shared_->State.compare_exchange_strong(expected, GivenUp);
    }
    void operator()(TApiAnswer answer) const {
        if (!shared_ || shared_->State.load() == GivenUp || shared_->Answered.exchange(true)) return;
        shared_->Deliver(std::move(answer));
    }

private:
    enum { Waiting, Working, GivenUp };
    struct TShared {
        explicit TShared(std::function<void(TApiAnswer)> deliver) : Deliver(std::move(deliver)) {}
        // A request dropped unanswered (the station stopping) still gets its answer.
        ~TShared() {
            if (!Answered && State.load() != GivenUp)
                Deliver({503, {{"error", "the station is stopping; nothing was changed; try again"}}});
        }
        TShared(const TShared&) = delete;
        TShared& operator=(const TShared&) = delete;
        std::function<void(TApiAnswer)> Deliver;
        std::atomic<int> State{Waiting};
        std::atomic<bool> Answered{false};
    };
    std::shared_ptr<TShared> shared_;
};

}  // namespace tonkarel::station
