#include "station/AccessToken.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace tonkarel::station {

std::string NewAccessToken() {
    std::array<std::uint8_t, 32> bytes{};
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "cannot draw random bytes for the access token");
        got += static_cast<std::size_t>(n);
    }
    constexpr char Hex[] = "0123456789abcdef";
    std::string token;
    for (std::uint8_t byte : bytes) {
        token += Hex[byte >> 4];
        token += Hex[byte & 0x0f];
    }
    return token;
}

bool TokensEqual(std::string_view expected, std::string_view given) noexcept {
    // Every byte of the expected token is looked at, whatever was given.
    volatile unsigned char difference = expected.size() == given.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const unsigned char other = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        difference = difference | (static_cast<unsigned char>(expected[i]) ^ other);
    }
    return difference == 0 && !expected.empty();
}

std::optional<std::string_view> BearerToken(std::string_view header) {
    constexpr std::string_view Scheme = "Bearer ";
    if (header.size() <= Scheme.size() || header.substr(0, Scheme.size()) != Scheme) return std::nullopt;
    return header.substr(Scheme.size());
}

}  // namespace tonkarel::station
