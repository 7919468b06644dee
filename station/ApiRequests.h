#pragma once
// The bodies the station accepts, checked field by field. Each parser either gives the request or
// the one line that names what is wrong with it; nothing half-read is ever acted on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "station/StationRecords.h"

namespace tonkarel::station {

inline constexpr int MaxRepeat = 10;
inline constexpr std::size_t MaxNameLength = 64;
inline constexpr std::size_t MaxNoteLength = 1000;
inline constexpr std::size_t MaxMembers = 100;
inline constexpr int MaxPriority = 4;  // goes ahead of every waiting call
inline constexpr std::int64_t MaxExpirySeconds = 7 * 24 * 3600;
inline constexpr std::size_t MaxRequestKeyLength = 128;

template <class T>
struct TParsed {
    std::optional<T> Value;
    std::string Error;  // set when Value is not

    static TParsed Fail(std::string error) { return {std::nullopt, std::move(error)}; }
};

// `{"call":"123456"}`, `{"contact":"Anna"}` or `{"contact":"Anna","address":"B"}`, with an
// optional `"repeat":N`, `"priority":0..4`, `"expires"` (seconds from now, or a time) and `"id"`
// (the caller's key for the request: the same key twice queues once). Whether the contact exists
// is for the queue to tell.
struct TCallRequest {
    std::optional<std::string> Call;
    std::optional<std::string> Contact;
    std::optional<char> Address;
    int Repeat = 1;
    int Priority = 0;
    std::optional<std::int64_t> ExpiresInSeconds;
    std::optional<TTimestamp> ExpiresAt;
    std::optional<std::string> Key;
    // "at": the instant (ms since 1970, UTC) the first call is to go on air; "late":"refuse"
    // drops it when that cannot be met, instead of sending it at once.
    std::optional<std::int64_t> AtMs;
    bool RefuseLate = false;
};

TParsed<TCallRequest> ParseCallRequest(std::string_view body);

// An MQTT payload: a bare call number (blanks around it ignored) or the JSON body above.
TParsed<TCallRequest> ParseCallPayload(std::string_view payload);

// A contact or group. The name comes from the path when there is one; a body naming another is
// refused.
TParsed<TContact> ParseContact(std::string_view body, const std::optional<std::string>& pathName);

struct TStatusChange {
    std::optional<bool> Paused;
    std::optional<std::uint8_t> Amplitude;
};
TParsed<TStatusChange> ParseStatusChange(std::string_view body);

// `{"to":N}`, N from 0.
TParsed<std::int64_t> ParseMove(std::string_view body);

// Whether text can be a request key (an `Idempotency-Key` header or an `"id"` field).
std::optional<std::string> RequestKeyProblem(std::string_view key);

// Whether text names a contact: 1 to 64 bytes, no control characters.
std::optional<std::string> NameProblem(std::string_view name);

}  // namespace tonkarel::station
