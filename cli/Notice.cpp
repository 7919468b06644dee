#include "cli/Notice.h"

#include <unistd.h>

#include <iostream>
#include <string>

namespace tonkarel::cli {

void PrintNotice(std::string_view text) {
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    // On a terminal the line is cleared first, so that a notice takes the place of a progress
    // line drawn in place (scan's) instead of running on after it.
    if (::isatty(STDERR_FILENO) == 1) std::cerr << "\r\x1b[K";
    std::cerr << "tonkarel-cli: " << line << std::endl;
}

}  // namespace tonkarel::cli
