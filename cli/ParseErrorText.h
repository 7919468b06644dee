#pragma once
// The option library's complaints, retold in the program's own words.

#include <CLI/CLI.hpp>

#include <string>

namespace tonkarel::cli {

// What went wrong while parsing the arguments of `command` (the program itself when no command was
// reached), as one line without the program's name.
std::string ParseErrorText(const CLI::ParseError& error, const CLI::App& command);

}  // namespace tonkarel::cli
