#pragma once
// A render's output could not be written: the one line that says which file and why.

#include <stdexcept>
#include <string>

namespace tonkarel::soundfile {

class TOutputError : public std::runtime_error {
public:
    explicit TOutputError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tonkarel::soundfile
