#pragma once
// What a scan shows while it runs, as the device reports the calls played (never as they are
// queued):
//   - a bar on standard error when it is a terminal, redrawn in place at every call on air and
//     every call done:  on air 123452  [#####...............]  2/10  0:00:04  ETA 0:00:06
//   - a line on standard output as each call has been completely on air, "sent 123451 2/10",
//     unless the bar is drawn on the same terminal.
// Done counts the range's sends from its first, so a resumed scan goes on counting where it was.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

namespace tonkarel::scan {

struct TScanCounts {
    std::optional<std::string> OnAir;  // the call on air last reported; none between calls and after the last
    std::uint64_t Done = 0;
    std::uint64_t Total = 0;
    std::chrono::seconds Elapsed{0};
    std::chrono::seconds Left{0};
};

// The bar's line, without the terminal's controls.
std::string ProgressBarText(const TScanCounts& counts);
// "sent 123451 2/10"
std::string SentLine(const std::string& call, std::uint64_t done, std::uint64_t total);

class TScanProgress {
public:
    // `bar`: where the bar is drawn, or nothing; `lines`: where the sent lines go, or nothing.
    // `perSend`: how long one send lasts on air, for the time left.
    TScanProgress(std::ostream* bar, std::ostream* lines, std::uint64_t done, std::uint64_t total,
                  std::chrono::milliseconds perSend);

    void OnAir(const std::string& call);
    void Sent(const std::string& call);
    // The bar is drawn a last time and its line ended, so that what follows starts on a line of its own.
    void Close();

    std::uint64_t Done() const { return counts_.Done; }

private:
    void Draw();

    std::ostream* bar_;
    std::ostream* lines_;
    TScanCounts counts_;
    std::chrono::milliseconds perSend_;
    std::uint64_t onAir_ = 0;     // calls gone on air in this run
    std::uint64_t sentHere_ = 0;  // and done
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace tonkarel::scan
