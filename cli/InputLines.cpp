/*
 * Cuts pieces of input into numbered lines and sorts each line into blank, call or bad. The
 * splitter keeps an unfinished line between calls of Feed, so a line may span several pieces, and
 * Finish has to follow the last piece to bring out a line without a break. Parsing keeps no state.
 */
#include "cli/InputLines.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "signal/CallNumber.h"

namespace tonkarel::cli {
namespace {

// With '\r' among the blanks, lines ending in "\r\n" lose their carriage return when trimmed.
constexpr std::string_view Blanks = " \t\r\v\f";

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

}  // namespace

void TLineSplitter::Feed(std::span<const char> bytes, std::vector<TInputLine>& lines) {
    auto rest = bytes.begin();
    while (rest != bytes.end()) {
        const auto end = std::find(rest, bytes.end(), '\n');
        started_ = true;
        // This cannot wrap, as no more than the room is ever appended: with 250 bytes held, a
        // piece of 10 adds 6 and marks the line too long.
        const auto room = MaxInputLineLength - current_.Text.size();
        const auto piece = static_cast<std::size_t>(end - rest);
        current_.Text.append(rest, rest + static_cast<std::ptrdiff_t>(std::min(piece, room)));
        current_.TooLong = current_.TooLong || piece > room;
        if (end == bytes.end()) return;
        current_.Number = ++count_;
        lines.push_back(std::move(current_));
        // A moved-from string has no certain content, so the next line starts from a fresh value.
        current_ = {};
        started_ = false;
        rest = end + 1;
    }
}

std::optional<TInputLine> TLineSplitter::Finish() {
    if (!started_) return std::nullopt;
    current_.Number = ++count_;
    started_ = false;
    return std::exchange(current_, {});
}

TLineCall ParseInputLine(const TInputLine& line) {
    const std::string prefix = "standard input line " + std::to_string(line.Number) + ": ";
    // Tested first because the text is cut at the limit, and the part kept could pass for a call
    // number.
    if (line.TooLong)
        return {TLineCall::TKind::Bad, prefix + "longer than " + std::to_string(MaxInputLineLength) +
                                           " characters, not a call number; skipped"};
    const std::string_view text = Trimmed(line.Text);
    if (text.empty()) return {TLineCall::TKind::Blank, {}};
    if (auto problem = signal::CallNumberProblem(text))
        return {TLineCall::TKind::Bad,
                prefix + "bad call number " + signal::QuotedEntry(text) + ": " + *problem + "; skipped"};
    return {TLineCall::TKind::Call, std::string(text)};
}

}  // namespace tonkarel::cli
