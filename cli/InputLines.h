#pragma once
// Call numbers typed or piped into `tonkarel-cli play`, one a line: the bytes of standard input cut
// into numbered lines, and what each line asks for.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tonkarel::cli {

struct TInputLine {
    std::uint64_t Number = 0;  // counted from 1, blank lines included
    std::string Text;          // without its line break; only the first MaxInputLineLength bytes
    bool TooLong = false;      // the line held more than MaxInputLineLength bytes
};

// Far longer than any call number with the blanks around it; a longer line is kept only in part,
// so endless input without a line break cannot fill the memory.
inline constexpr std::size_t MaxInputLineLength = 256;

// Cuts bytes, arriving in pieces of any size, at each '\n'.
class TLineSplitter {
public:
    // Appends the lines that the bytes complete to `lines`.
    void Feed(std::span<const char> bytes, std::vector<TInputLine>& lines);
    // At the end of input: the last line, if it had no line break of its own.
    std::optional<TInputLine> Finish();

private:
    TInputLine current_;
    bool started_ = false;  // bytes of the current line have arrived
    std::uint64_t count_ = 0;
};

struct TLineCall {
    enum class TKind { Blank, Call, Bad };
    TKind Kind = TKind::Blank;
    std::string Text;  // the call number, or why the line is not one
};

// Blanks around the text are ignored; a blank line asks for nothing.
TLineCall ParseInputLine(const TInputLine& line);

}  // namespace tonkarel::cli
