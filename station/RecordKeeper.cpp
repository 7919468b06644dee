/*
 * Writes station records and runs requests on one thread, which alone uses the database once it
 * has started. Callers only push work under lock_ and wake that thread; Run then writes the
 * backlog first and takes one request at a time, releasing the lock while the database works. A
 * failure is remembered in failing_, which slows the retries and turns requests away until a write
 * succeeds again. Stop raises stopping_, gives the thread a deadline and joins it.
 */
#include "station/RecordKeeper.h"

#include <exception>
#include <vector>

namespace tonkarel::station {
namespace {

// Records written in one transaction at most: a long backlog goes in a few commits, not one
// huge one, and the lock is held briefly.
constexpr std::size_t BatchSize = 500;

}  // namespace

TRecordKeeper::TRecordKeeper(std::unique_ptr<TStationDatabase> database, TReport report)
    : database_(std::move(database)), report_(std::move(report)) {
    // Set before the thread starts, while nothing else can be using the connection.
    database_->SetBusyTimeout(BusyTimeout);
    thread_ = std::thread([this] { Run(); });
}

TRecordKeeper::~TRecordKeeper() { Stop(std::chrono::milliseconds(0)); }

void TRecordKeeper::Record(TWork record) {
    {
        std::lock_guard guard(lock_);
        records_.push_back(std::move(record));
    }
    wake_.notify_one();
}

void TRecordKeeper::Request(TWork work, std::function<void(const std::string& problem)> failed) {
    {
        std::lock_guard guard(lock_);
        if (!stopping_) {
            requests_.push_back({std::move(work), std::move(failed)});
            wake_.notify_one();
            return;
        }
    }
    failed("the station is stopping");
}

std::size_t TRecordKeeper::Backlog() {
    std::lock_guard guard(lock_);
    return records_.size();
}

// The deadline is looked at between tries, so a write already under way is finished first. A
// second call finds the thread joined and just returns the count.
std::size_t TRecordKeeper::Stop(std::chrono::milliseconds patience) {
    {
        std::lock_guard guard(lock_);
        if (!thread_.joinable()) return records_.size();
        stopping_ = true;
        stopBy_ = std::chrono::steady_clock::now() + patience;
    }
    wake_.notify_one();
    thread_.join();
    std::lock_guard guard(lock_);
    return records_.size();
}

// Called with the lock held. Each failure moves lastTry_, but only the first is kept and reported.
// report_ runs under lock_ too, so it must not call back into this object: the mutex is not
// recursive.
void TRecordKeeper::Failing(const std::string& problem) {
    lastTry_ = std::chrono::steady_clock::now();
    if (failing_) return;
    failing_ = problem;
    if (report_) report_(problem, 0);
}

// Called with the lock held; releases it while the database works. True when nothing is left.
bool TRecordKeeper::WriteBacklog(std::unique_lock<std::mutex>& guard) {
    while (!records_.empty()) {
        // The batch is a copy: the originals stay queued until the commit, so a failure loses
        // nothing. Meanwhile other threads only append, so the front is still this batch when it
        // is erased. 1200 records go as 500, 500 and 200.
        std::vector<TWork> batch(records_.begin(),
                                 records_.begin() + static_cast<std::ptrdiff_t>(std::min(BatchSize, records_.size())));
        guard.unlock();
        std::optional<std::string> problem;
        try {
            TTransaction transaction = database_->Transaction();
            for (TWork& record : batch) record(*database_);
            transaction.Commit();
        } catch (const std::exception& error) {
            problem = error.what();
        }
        guard.lock();
        if (problem) {
            Failing(*problem);
            return false;
        }
        records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(batch.size()));
        // failing_ is still set during the first writes after a failure, which is how late records
        // get counted.
        if (failing_) lateRecords_ += batch.size();
    }
    return true;
}

// The database's problem, if it refused the request; the request has been answered either way.
std::optional<std::string> TRecordKeeper::RunRequest(TRequest& request) {
    // Runs without the lock. Only a TDatabaseError is handed back to mark the database as failing;
    // another exception concerns this request alone.
    try {
        request.Work(*database_);
        return std::nullopt;
    } catch (const TDatabaseError& error) {
        request.Failed(error.what());
        return std::string(error.what());
    } catch (const std::exception& error) {
        request.Failed(error.what());
        return std::nullopt;
    }
}

void TRecordKeeper::Run() {
    std::unique_lock guard(lock_);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const bool mayTry = !failing_ || now - lastTry_ >= RetryInterval;
        // With a request pending, the good news waits for that request's outcome.
        if (mayTry && !records_.empty() && WriteBacklog(guard) && failing_ && requests_.empty()) {
            // Back: what waited has been written.
            failing_.reset();
            if (report_) report_(std::nullopt, lateRecords_);
            lateRecords_ = 0;
        }
        if (!requests_.empty()) {
            TRequest request = std::move(requests_.front());
            requests_.pop_front();
            const bool retry = !failing_ || std::chrono::steady_clock::now() - lastTry_ >= RetryInterval;
            if (!records_.empty() || (failing_ && !retry)) {
                // The records before it are not written: it would be recorded out of order.
                guard.unlock();
                request.Failed(failing_ ? *failing_ : "the database is busy");
                guard.lock();
                continue;
            }
            guard.unlock();
            const std::optional<std::string> problem = RunRequest(request);
            guard.lock();
            if (problem) {
                Failing(*problem);
            } else if (failing_) {
                failing_.reset();
                if (report_) report_(std::nullopt, lateRecords_);
                lateRecords_ = 0;
            }
            continue;
        }
        if (stopping_) {
            if (records_.empty() || std::chrono::steady_clock::now() >= stopBy_) break;
            wake_.wait_for(guard, RetryInterval);
            continue;
        }
        // Nobody signals that a database has recovered, so a failing backlog needs a timed wait. A
        // record arriving 100 ms after a failure wakes the loop too early to try, and it waits
        // again.
        if (failing_ && !records_.empty())
            wake_.wait_for(guard, RetryInterval);
        else
            wake_.wait(guard, [this] { return stopping_ || !requests_.empty() || !records_.empty(); });
    }
    // Whatever still waits is answered, so that nobody waits on a thread that is gone.
    std::deque<TRequest> left;
    left.swap(requests_);
    guard.unlock();
    for (TRequest& request : left) request.Failed("the station is stopping");
}

}  // namespace tonkarel::station
