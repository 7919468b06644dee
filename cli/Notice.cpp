#include "cli/Notice.h"

#include <iostream>
#include <string>

namespace tonkarel::cli {

void PrintNotice(std::string_view text)
{
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::cerr << "tonkarel-cli: " << line << std::endl;
}

}  // namespace tonkarel::cli
