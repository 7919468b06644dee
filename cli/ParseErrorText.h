#pragma once
// The option library's complaints, retold in the program's own words.

#include <string>
#include <vector>

namespace tonkarel::cli {

// What went wrong while parsing the arguments, as one line without the program's name: `said` is
// the option library's complaint, `leftOver` the words the parse left untaken.
std::string ParseErrorText(const std::string& said, const std::vector<std::string>& leftOver);

}  // namespace tonkarel::cli
