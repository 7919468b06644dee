// Standard input of `tonkarel-cli play`: bytes cut into numbered lines however they arrive, each
// line read as a call, a blank or a bad line; and the reader thread that hands them over.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli/InputLines.h"
#include "cli/StdinReader.h"
#include "platform/WindowMessages.h"

namespace tonkarel::cli {
namespace {

// All lines of the input, fed in pieces of `piece` bytes.
std::vector<TInputLine> Split(const std::string& input, std::size_t piece) {
    TLineSplitter splitter;
    std::vector<TInputLine> lines;
    for (std::size_t at = 0; at < input.size(); at += piece)
        splitter.Feed(std::span<const char>(input.data() + at, std::min(piece, input.size() - at)), lines);
    if (auto last = splitter.Finish()) lines.push_back(std::move(*last));
    return lines;
}

TEST(InputLines, LinesAreTheSameHoweverTheBytesArrive) {
    const std::string longLine(MaxInputLineLength + 40, '1');
    struct TRow {
        std::string Input;
        std::vector<std::string> Texts;  // what each line keeps
        std::vector<bool> TooLong;
    };
    const std::vector<TRow> rows{
        {"", {}, {}},
        {"\n", {""}, {false}},
        {"123456", {"123456"}, {false}},
        {"123456\n112233\n", {"123456", "112233"}, {false, false}},
        {"a\r\n\nb", {"a\r", "", "b"}, {false, false, false}},
        {longLine + "\n123456\n", {longLine.substr(0, MaxInputLineLength), "123456"}, {true, false}},
        {std::string(MaxInputLineLength, '2') + "\n", {std::string(MaxInputLineLength, '2')}, {false}},
    };
    for (const TRow& row : rows) {
        for (std::size_t piece = 1; piece <= row.Input.size() + 1; ++piece) {
            SCOPED_TRACE("input '" + row.Input.substr(0, 20) + "' in pieces of " + std::to_string(piece));
            const std::vector<TInputLine> lines = Split(row.Input, piece);
            ASSERT_EQ(lines.size(), row.Texts.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                EXPECT_EQ(lines[i].Number, i + 1);
                EXPECT_EQ(lines[i].Text, row.Texts[i]);
                EXPECT_EQ(lines[i].TooLong, row.TooLong[i]);
            }
        }
    }
}

TEST(InputLines, EachLineIsACallABlankOrReportedWithItsNumber) {
    using TKind = TLineCall::TKind;
    struct TRow {
        TInputLine Line;
        TKind Kind;
        std::string Text;
    };
    const std::vector<TRow> rows{
        {{1, "123456", false}, TKind::Call, "123456"},
        {{2, " \t000000 \r", false}, TKind::Call, "000000"},
        {{3, "", false}, TKind::Blank, ""},
        {{4, " \t\r", false}, TKind::Blank, ""},
        {{5, "12345", false},
         TKind::Bad,
         "standard input line 5: bad call number '12345': has 5 digits, a call number has exactly six; skipped"},
        {{6, "123 456", false},
         TKind::Bad,
         "standard input line 6: bad call number '123 456': character 4 (' ') is not a decimal digit; skipped"},
        {{7,
          std::string("12\0"
                      "456",
                      6),
          false},
         TKind::Bad,
         "standard input line 7: bad call number '12\\x00456': character 3 ('\\x00') is not a decimal digit; skipped"},
        {{8, "123456", true},
         TKind::Bad,
         "standard input line 8: longer than 256 characters, not a call number; skipped"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Line.Number);
        const TLineCall parsed = ParseInputLine(row.Line);
        EXPECT_EQ(parsed.Kind, row.Kind);
        EXPECT_EQ(parsed.Text, row.Text);
    }
}

// Counts the reader's messages, as the player's window would receive them.
class TCountingWindow final : public platform::TWinControl {
public:
    void WndProc(platform::TMessage&) override { ++Received; }
    int Received = 0;
};

// The reader on a pipe put in place of this process's standard input.
class StdinReader : public ::testing::Test {
protected:
    void SetUp() override {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        saved_ = ::dup(STDIN_FILENO);
        ASSERT_GE(::dup2(ends[0], STDIN_FILENO), 0);
        ::close(ends[0]);
        writeEnd_ = ends[1];
    }
    void TearDown() override {
        if (writeEnd_ >= 0) ::close(writeEnd_);
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
    }
    void CloseInput() {
        ::close(writeEnd_);
        writeEnd_ = -1;
    }

    int saved_ = -1;
    int writeEnd_ = -1;
};

TEST_F(StdinReader, HandsOverEveryLineInOrderWhileHeldBackByAFullInbox) {
    // Far more lines than the inbox holds, taken a few at a time: the reader has to stop and go on.
    constexpr std::size_t count = 20 * TStdinReader::InboxCapacity;
    std::thread writer([this] {
        for (std::size_t i = 1; i <= count; ++i) {
            const std::string line = std::to_string(i) + "\n";
            ASSERT_EQ(::write(writeEnd_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        }
        CloseInput();
    });
    TCountingWindow window;
    TStdinReader reader(window.Handle(), 0x8001);
    std::vector<TInputLine> lines;
    for (bool ended = false, idle = false; !ended;) {
        // Wait only when nothing was waiting; the reader posts again when it delivers more.
        if (idle) platform::WaitForMessage(std::chrono::milliseconds(50));
        platform::DispatchPendingMessages();
        TStdinReader::TBatch batch = reader.Take(7);
        idle = batch.Lines.empty();
        EXPECT_LE(batch.Lines.size(), 7u);
        EXPECT_FALSE(batch.Error);
        for (auto& line : batch.Lines) lines.push_back(std::move(line));
        ended = batch.Ended;
    }
    writer.join();
    ASSERT_EQ(lines.size(), count);
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(lines[i].Text, std::to_string(i + 1));
    EXPECT_GT(window.Received, 0);
}

TEST_F(StdinReader, StopsWhileInputIsStillOpenInTheMiddleOfALine) {
    ASSERT_EQ(::write(writeEnd_, "123456\n1122", 11), 11);
    TCountingWindow window;
    {
        TStdinReader reader(window.Handle(), 0x8001);
        while (window.Received == 0) {
            platform::WaitForMessage(std::chrono::milliseconds(50));
            platform::DispatchPendingMessages();
        }
        const TStdinReader::TBatch batch = reader.Take(10);
        ASSERT_EQ(batch.Lines.size(), 1u);
        EXPECT_EQ(batch.Lines[0].Text, "123456");
        EXPECT_FALSE(batch.Ended);
    }  // must not wait for the rest of the line, nor for the end of input
}

}  // namespace
}  // namespace tonkarel::cli
