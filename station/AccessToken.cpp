/*
 * Draws the access token from the kernel's random source, takes a token out of a header value, and
 * compares two tokens. BearerToken returns a view into the header, so the header's text must
 * outlive the result. The functions share no state.
 */
#include "station/AccessToken.h"

#include <sys/random.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>

namespace tonkarel::station {

std::string NewAccessToken() {
    std::array<std::uint8_t, 32> bytes{};
    std::size_t got = 0;
    // getrandom can be interrupted by a signal or return fewer bytes than asked, so the loop goes
    // on from what it has.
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
    // A difference once set stays set, since bytes are only ORed in. Where the given text is
    // shorter, its missing bytes count as 0; the length test has already marked it unequal.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const unsigned char other = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        difference = difference | (static_cast<unsigned char>(expected[i]) ^ other);
    }
    return difference == 0 && !expected.empty();
}

std::optional<std::string_view> BearerToken(std::string_view header) {
    // The scheme's name is case-insensitive; blanks separate it from the token.
    constexpr std::string_view Scheme = "bearer";
    // A longer header is needed so that header[start] exists for the blank test below.
    if (header.size() <= Scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < Scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != Scheme[i]) return std::nullopt;
    std::size_t start = Scheme.size();
    if (header[start] != ' ' && header[start] != '\t') return std::nullopt;
    while (start < header.size() && (header[start] == ' ' || header[start] == '\t')) ++start;
    if (start == header.size()) return std::nullopt;
    return header.substr(start);
}

}  // namespace tonkarel::station
