#include "scan/ScanProgress.h"

#include <cstdio>
#include <ostream>

namespace tonkarel::scan {
namespace {

constexpr std::size_t BarWidth = 20;

std::string Clock(std::chrono::seconds time) {
    const long long total = time.count();
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

}  // namespace

std::string ProgressBarText(const TScanCounts& counts) {
    const std::size_t filled =
        counts.Total == 0 ? BarWidth : static_cast<std::size_t>(counts.Done * BarWidth / counts.Total);
    return "on air " + counts.OnAir.value_or("------") + "  [" + std::string(filled, '#') +
           std::string(BarWidth - filled, '.') + "]  " + std::to_string(counts.Done) + "/" +
           std::to_string(counts.Total) + "  " + Clock(counts.Elapsed) + "  ETA " + Clock(counts.Left);
}

std::string SentLine(const std::string& call, std::uint64_t done, std::uint64_t total) {
    return "sent " + call + " " + std::to_string(done) + "/" + std::to_string(total);
}

TScanProgress::TScanProgress(std::ostream* bar, std::ostream* lines, std::uint64_t done, std::uint64_t total,
                             std::chrono::milliseconds perSend)
    : bar_(bar), lines_(lines), counts_{std::nullopt, done, total, {}, {}}, perSend_(perSend) {
    Draw();
}

void TScanProgress::OnAir(const std::string& call) {
    ++onAir_;
    counts_.OnAir = call;
    Draw();
}

void TScanProgress::Sent(const std::string& call) {
    ++counts_.Done;
    // The calls follow each other, so the next is usually on air before this one is done.
    if (++sentHere_ >= onAir_) counts_.OnAir.reset();
    if (lines_) *lines_ << SentLine(call, counts_.Done, counts_.Total) << std::endl;
    Draw();
}

void TScanProgress::Close() {
    if (!bar_) return;
    // Drawn once more, as a notice may have taken the bar's place meanwhile.
    Draw();
    *bar_ << '\n' << std::flush;
}

void TScanProgress::Draw() {
    if (!bar_) return;
    counts_.Elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_);
    counts_.Left =
        std::chrono::ceil<std::chrono::seconds>(perSend_ * static_cast<long long>(counts_.Total - counts_.Done));
    // Back to the line's start, the line, then clear what a longer line before left.
    *bar_ << '\r' << ProgressBarText(counts_) << "\x1b[K" << std::flush;
}

}  // namespace tonkarel::scan
