// The ALSA writer's frame arithmetic: written, heard, returned.

#include "AudioIO/AlsaWriterLedger.h"

#include <algorithm>

namespace tonkarel::audio {
namespace {

// How far a device's clock may run ahead of ours once its delay is held to the clock: sound
// cards and servers keep within a fraction of this, so only a delay that cannot be true is cut.
constexpr std::uint64_t ClockSlackPercent = 2;
constexpr auto ClockSlack = std::chrono::milliseconds(10);

}  // namespace

TAlsaWriterLedger::TAlsaWriterLedger(std::uint64_t ringFrames, unsigned rate) : ringFrames_(ringFrames), rate_(rate) {}

void TAlsaWriterLedger::Queue(std::uint64_t frames) {
    queued_.push_back(frames);
    queuedEnd_ += frames;
}

std::uint64_t TAlsaWriterLedger::Room() const { return ringFrames_ - std::min(InRing(), ringFrames_); }

void TAlsaWriterLedger::PiecesToWrite(std::vector<TPiece>& pieces) const {
    pieces.clear();
    const std::uint64_t room = Room();
    std::uint64_t taken = 0;
    std::uint64_t start = returned_;
    for (std::size_t i = 0; i < queued_.size() && taken < room; ++i) {
        const std::uint64_t end = start + queued_[i];
        const std::uint64_t from = written_ + taken;
        if (from < end) {
            const std::uint64_t take = std::min(end - from, room - taken);
            pieces.push_back({i, from - start, take});
            taken += take;
        }
        start = end;
    }
}

void TAlsaWriterLedger::Wrote(std::uint64_t frames) { written_ += std::min(frames, Unwritten()); }

void TAlsaWriterLedger::Heard(const TAlsaStreamReport& report, TClock::time_point now) {
    heard_ = BelievedHeard(report, now);
}

std::uint64_t TAlsaWriterLedger::BelievedHeard(const TAlsaStreamReport& report, TClock::time_point now) {
    switch (report.State) {
        case TAlsaStreamReport::TState::RanDry:
            // The stream that comes back after this one reports for a while what it likes.
            clockBound_ = true;
            playingSince_.reset();
            return written_;
        case TAlsaStreamReport::TState::NotStarted:
            playingSince_.reset();
            return heard_;
        case TAlsaStreamReport::TState::Playing:
            break;
    }
    // A delay beyond what is in the ring would take back sound already heard.
    std::uint64_t heard = written_ - std::min(report.Delay, InRing());
    if (!clockBound_) return heard;
    if (!playingSince_) {
        playingSince_ = TOrigin{heard_, now};
        return heard_;
    }
    const auto elapsed = std::max(now - playingSince_->At, TClock::duration::zero()) + ClockSlack;
    const auto micros =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    const std::uint64_t possible = micros * rate_ * (100 + ClockSlackPercent) / 100 / 1'000'000;
    return std::clamp(heard, heard_, std::max(heard_, playingSince_->Heard + possible));
}

std::size_t TAlsaWriterLedger::TakeHeardBuffers() {
    std::size_t done = 0;
    while (!queued_.empty() && returned_ + queued_.front() <= heard_) {
        returned_ += queued_.front();
        queued_.pop_front();
        ++done;
    }
    return done;
}

void TAlsaWriterLedger::Held() { playingSince_.reset(); }

void TAlsaWriterLedger::Dropped() {
    written_ = heard_;
    playingSince_.reset();
}

std::size_t TAlsaWriterLedger::ReturnAll() {
    const std::size_t count = queued_.size();
    queued_.clear();
    returned_ = queuedEnd_;
    written_ = returned_;
    heard_ = returned_;
    playingSince_.reset();
    return count;
}

std::optional<std::uint64_t> TAlsaWriterLedger::OldestDueIn() const {
    if (queued_.empty()) return std::nullopt;
    const std::uint64_t oldestEnd = returned_ + queued_.front();
    if (oldestEnd > written_) return std::nullopt;
    return oldestEnd > heard_ ? oldestEnd - heard_ : 0;
}

}  // namespace tonkarel::audio
