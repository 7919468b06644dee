#pragma once
// A command's failure as a value: the one line for standard error and the exit status.

#include <stdexcept>
#include <string>

namespace tonkarel::cli {

// Bad input: a bad call number or option value, an unknown extension, an unwritable file.
inline constexpr int BadInputStatus = 2;

class TCommandError : public std::runtime_error {
public:
    explicit TCommandError(const std::string& message, int exitStatus = BadInputStatus)
        : std::runtime_error(message), ExitStatus(exitStatus) {}
    int ExitStatus;
};

}  // namespace tonkarel::cli
