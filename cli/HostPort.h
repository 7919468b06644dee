#pragma once
// HOST:PORT option values (`--listen`, `--mqtt`); an IPv6 address goes in brackets, [::1]:8073.

#include <string>
#include <string_view>

namespace tonkarel::cli {

struct THostPort {
    std::string Host;
    int Port = 0;
};

// Throws TCommandError naming the option and the value.
THostPort ParseHostPort(std::string_view option, std::string_view text);

// 127.0.0.0/8, ::1 and "localhost".
bool IsLoopback(std::string_view host);

}  // namespace tonkarel::cli
