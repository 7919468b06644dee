// Instants of calls ("at"): UTC text at millisecond precision both ways, and the call request that
// carries one, with "late".

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "station/ApiRequests.h"
#include "station/CallInstant.h"

namespace tonkarel::station {
namespace {

struct TInstantText {
    const char* Text;
    // An empty optional means the text must be refused, in the form ParseUtcInstant itself returns
    // it.
    std::optional<std::int64_t> Milliseconds;
};

class UtcInstant : public testing::TestWithParam<TInstantText> {};

TEST_P(UtcInstant, IsReadToTheMillisecondOrRefused) {
    // One comparison covers both outcomes: two empty optionals are equal, and a number never
    // equals an empty one, so a text accepted by mistake fails just as a wrong number does.
    EXPECT_EQ(ParseUtcInstant(GetParam().Text), GetParam().Milliseconds) << GetParam().Text;
}

// One to three digits after the point are a decimal fraction, so .2 is 200 ms and .25 equals .250;
// four digits, or a point with none, are refused. 29 February passes in 2028, a leap year, and not
// in 2027.
INSTANTIATE_TEST_SUITE_P(
    Texts, UtcInstant,
    testing::Values(
        TInstantText{"1970-01-01T00:00:00Z", 0}, TInstantText{"1970-01-01T00:00:00.001Z", 1},
        TInstantText{"2026-12-18T23:10:00.250Z", 1797635400250}, TInstantText{"2026-12-18T23:10:00.25Z", 1797635400250},
        TInstantText{"2026-12-18T23:10:00.2Z", 1797635400200}, TInstantText{"2028-02-29T12:00:00Z", 1835438400000},
        TInstantText{"2027-02-29T12:00:00Z", std::nullopt}, TInstantText{"2026-12-18T23:10:00.2500Z", std::nullopt},
        TInstantText{"2026-12-18T23:10:00.Z", std::nullopt}, TInstantText{"2026-12-18T23:10:00", std::nullopt},
        TInstantText{"2026-12-18T23:10:00+01:00", std::nullopt}, TInstantText{"2026-12-18 23:10:00Z", std::nullopt},
        TInstantText{"2026-13-18T23:10:00Z", std::nullopt}, TInstantText{"2026-12-18T24:00:00Z", std::nullopt},
        TInstantText{"2026-12-18T23:60:00Z", std::nullopt}, TInstantText{"2026-1a-18T23:10:00Z", std::nullopt},
        TInstantText{"", std::nullopt}, TInstantText{"Z", std::nullopt}));

TEST(UtcInstant, IsWrittenAsItIsRead) {
    // 1 ms checks the leading zeros: written as .1 it would be read back as 100.
    for (const std::int64_t milliseconds : {0LL, 1LL, 999LL, 1797635400250LL, 1835438400000LL}) {
        const std::string text = UtcInstantText(milliseconds);
        EXPECT_EQ(ParseUtcInstant(text), milliseconds) << text;
    }
    // The round trip would also hold for a text ending in .25Z, so the exact form with three
    // digits is pinned here.
    EXPECT_EQ(UtcInstantText(1797635400250), "2026-12-18T23:10:00.250Z");
}

struct TTimedRequest {
    const char* Body;
    std::optional<std::int64_t> AtMs;  // when accepted
    bool RefuseLate = false;
    bool Accepted = true;
};

class TimedRequest : public testing::TestWithParam<TTimedRequest> {};

TEST_P(TimedRequest, CarriesItsInstant) {
    const auto parsed = ParseCallRequest(GetParam().Body);
    // The assertion ends the test on a disagreement and shows the parser's error; the return below
    // then covers the bodies that are rightly refused.
    ASSERT_EQ(parsed.Value.has_value(), GetParam().Accepted) << parsed.Error;
    if (!parsed.Value) return;
    EXPECT_EQ(parsed.Value->AtMs, GetParam().AtMs);
    EXPECT_EQ(parsed.Value->RefuseLate, GetParam().RefuseLate);
}

// "late" without "at" is refused, and so is 1000 as a bare number, although it is the right count
// of milliseconds. Leaving "late" out gives the same as "send".
INSTANTIATE_TEST_SUITE_P(
    Bodies, TimedRequest,
    testing::Values(TTimedRequest{R"({"call":"123456"})", std::nullopt},
                    TTimedRequest{R"({"call":"123456","at":"1970-01-01T00:00:01Z"})", 1000},
                    TTimedRequest{R"({"call":"123456","at":"1970-01-01T00:00:01Z","late":"send"})", 1000},
                    TTimedRequest{R"({"call":"123456","at":"1970-01-01T00:00:01Z","late":"refuse"})", 1000, true},
                    TTimedRequest{R"({"call":"123456","at":1000})", std::nullopt, false, false},
                    TTimedRequest{R"({"call":"123456","at":"tomorrow"})", std::nullopt, false, false},
                    TTimedRequest{R"({"call":"123456","late":"refuse"})", std::nullopt, false, false},
                    TTimedRequest{R"({"call":"123456","at":"1970-01-01T00:00:01Z","late":"maybe"})", std::nullopt,
                                  false, false}));

}  // namespace
}  // namespace tonkarel::station
