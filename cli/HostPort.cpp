/*
 * Splits an address option into host and port, and tells whether a host is a loopback one.
 */
#include "cli/HostPort.h"

#include <arpa/inet.h>

#include "cli/NumberArgument.h"

namespace tonkarel::cli {

THostPort ParseHostPort(std::string_view option, std::string_view text) {
    constexpr std::string_view rule = "HOST:PORT, such as 127.0.0.1:8073 or [::1]:8073";
    // The last colon separates, since an IPv6 host has colons of its own: "[::1]:8073" splits into
    // "[::1]" and "8073".
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) throw BadOptionValue(option, text, rule);
    std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // "[]:80" passes the colon test and is empty only once its brackets are off.
    if (host.empty()) throw BadOptionValue(option, text, rule);
    const auto port = ParseWholeNumber(option, text.substr(colon + 1), 0, 65535, rule);
    return {std::string(host), static_cast<int>(port)};
}

bool IsLoopback(std::string_view host) {
    if (host == "localhost") return true;
    const std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

}  // namespace tonkarel::cli
