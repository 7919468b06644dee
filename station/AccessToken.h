#pragma once
// The bearer token that every API request must carry.

#include <optional>
#include <string>
#include <string_view>

namespace tonkarel::station {

// 32 random bytes from the kernel, as 64 hex digits.
std::string NewAccessToken();

// Compares in time that depends only on the lengths, never on where the texts differ.
bool TokensEqual(std::string_view expected, std::string_view given) noexcept;

// The token of an Authorization header value "Bearer TOKEN" (the scheme in any case), if it has
// that form.
std::optional<std::string_view> BearerToken(std::string_view header);

}  // namespace tonkarel::station
