#pragma once
// Whole decimal numbers given as option values, with a message naming the option and the value.

#include <cstdint>
#include <string_view>

#include "cli/CliError.h"

namespace tonkarel::cli {

// "bad OPTION 'TEXT': must be RULE"
TCommandError BadOptionValue(std::string_view option, std::string_view text, std::string_view rule);

// The decimal digits of text as a number from lowest to highest; otherwise throws BadOptionValue.
std::uint64_t ParseWholeNumber(std::string_view option, std::string_view text, std::uint64_t lowest,
                               std::uint64_t highest, std::string_view rule);

}  // namespace tonkarel::cli
