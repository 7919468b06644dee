/*
 * Feeds the send queue with the calls given as arguments, then with those read from standard
 * input. Poll moves lines from the reader into the queue while there is room and notes skipped
 * lines, the end of input and a read error, which the other methods report. When input is to be
 * read, Attach has to create the reader before Poll can take anything.
 */
#include "cli/InputCallFeed.h"

#include <utility>

#include "cli/CliError.h"
#include "cli/InputLines.h"
#include "cli/Notice.h"

namespace tonkarel::cli {

// Without input to read, the feed counts as ended from the start, so the argument calls alone make
// it ready.
TInputCallFeed::TInputCallFeed(const std::vector<std::string>& calls, bool held, bool readInput,
                               std::function<void(std::string_view)> report)
    : queue_(held, std::move(report)), readInput_(readInput), inputEnded_(!readInput) {
    for (const std::string& call : calls) queue_.Append(call);
}

void TInputCallFeed::Attach(platform::HWND window, platform::UINT message) {
    if (readInput_) reader_ = std::make_unique<TStdinReader>(window, message);
}

bool TInputCallFeed::ReadyToStart() const { return inputEnded_ || queue_.Size() >= TStdinReader::InboxCapacity; }

void TInputCallFeed::Poll() {
    // The size test also guards the subtraction below, since the arguments alone may have filled
    // the queue past the inbox's capacity.
    if (!reader_ || inputEnded_ || queue_.Size() >= TStdinReader::InboxCapacity) return;
    TStdinReader::TBatch batch = reader_->Take(TStdinReader::InboxCapacity - queue_.Size());
    for (const TInputLine& line : batch.Lines) {
        TLineCall parsed = ParseInputLine(line);
        switch (parsed.Kind) {
            case TLineCall::TKind::Call:
                queue_.Append(std::move(parsed.Text));
                break;
            case TLineCall::TKind::Bad:
                PrintNotice(parsed.Text);
                // A bad line does not stop the input; the count later becomes Problem's text and
                // status.
                ++skippedLines_;
                break;
            case TLineCall::TKind::Blank:
                break;
        }
    }
    if (batch.Ended) {
        inputEnded_ = true;
        inputError_ = std::move(batch.Error);
    }
}

std::optional<std::string> TInputCallFeed::Untaken() {
    // Once the end of input has been seen, no line can be left to count.
    if (!reader_ || inputEnded_) return std::nullopt;
    const TStdinReader::TUntaken untaken = reader_->CountUntaken(std::chrono::seconds(1));
    if (untaken.Lines == 0) return std::nullopt;
    return std::string(untaken.AllCounted ? "" : "at least ") + std::to_string(untaken.Lines) + " more " +
           (untaken.Lines == 1 ? "line" : "lines") + " of standard input not read";
}

std::optional<onair::TFeedProblem> TInputCallFeed::Problem() const {
    // Only one problem can be returned, and a read error goes before skipped lines.
    if (inputError_) return onair::TFeedProblem{*inputError_, 1};
    if (skippedLines_ > 0)
        return onair::TFeedProblem{"skipped " + std::to_string(skippedLines_) +
                                       (skippedLines_ == 1 ? " bad line" : " bad lines") + " of standard input",
                                   BadInputStatus};
    return std::nullopt;
}

}  // namespace tonkarel::cli
