#pragma once
// A line on standard error that does not end the command: a skipped input line, an underrun count.

#include <string_view>

namespace tonkarel::cli {

// "tonkarel-cli: TEXT", on one line whatever the text holds.
void PrintNotice(std::string_view text);

}  // namespace tonkarel::cli
