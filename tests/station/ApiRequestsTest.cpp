// The bodies the station accepts: each bad one is named, and a good one is read in full.

#include <gtest/gtest.h>

#include <string>

#include "station/ApiRequests.h"

namespace tonkarel::station {
namespace {

// Feeds JSON text to the station's parsers and checks both sides of what they return: Value, which
// holds the parsed request, and Error, the message for a refused one. Bad call bodies run as a
// parameterised suite, one TBadBody per test, and their messages are checked too. The bad
// payloads, contacts and status changes further down are looped over inside their tests and
// checked only for having no Value. Good bodies are compared field by field, including what a
// left-out field reads as.
struct TBadBody {
    const char* Name;
    std::string Body;
    const char* ErrorPart;  // the message names the problem with this
};

// GoogleTest finds this overload by the type's namespace and prints the case name when a test
// fails, instead of the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const TBadBody& bad) { return out << bad.Name; }

class BadCallBody : public ::testing::TestWithParam<TBadBody> {};

TEST_P(BadCallBody, IsRefusedWithItsProblemNamed) {
    const auto parsed = ParseCallRequest(GetParam().Body);
    EXPECT_FALSE(parsed.Value);
    EXPECT_NE(parsed.Error.find(GetParam().ErrorPart), std::string::npos) << parsed.Error;
}

INSTANTIATE_TEST_SUITE_P(Station, BadCallBody,
                         ::testing::Values(TBadBody{"malformed", R"({"call":"123456")", "malformed JSON"},
                                           TBadBody{"notobject", R"(["123456"])", "JSON object"},
                                           TBadBody{"empty", "", "malformed JSON"},
                                           TBadBody{"short", R"({"call":"12345"})", "'12345'"},
                                           TBadBody{"letter", R"({"call":"12a456"})", "'12a456'"},
                                           TBadBody{"number", R"({"call":123456})", "\"call\""},
                                           TBadBody{"unknown", R"({"call":"123456","when":1})", "'when'"},
                                           TBadBody{"neither", R"({"repeat":2})", "\"call\""},
                                           TBadBody{"both", R"({"call":"123456","contact":"Anna"})", "not both"},
                                           TBadBody{"address", R"({"contact":"Anna","address":"E"})", "'E'"},
                                           TBadBody{"addrcall", R"({"call":"123456","address":"A"})", "\"address\""},
                                           TBadBody{"repeat0", R"({"call":"123456","repeat":0})", "\"repeat\""},
                                           TBadBody{"repeat11", R"({"call":"123456","repeat":11})", "\"repeat\""},
                                           TBadBody{"repeatstr", R"({"call":"123456","repeat":"2"})", "\"repeat\""},
                                           TBadBody{"repeatfrac", R"({"call":"123456","repeat":1.5})", "\"repeat\""},
                                           TBadBody{"noname", R"({"contact":""})", "empty"},
                                           TBadBody{"control", "{\"contact\":\"An\\u0001na\"}", "control"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(CallBody, GoodBodiesAreReadInFull) {
    const auto contact = ParseCallRequest(R"({"contact":"Anna","address":"B","repeat":3})");
    // ASSERT ends the test here on a refusal, because the lines below dereference Value.
    ASSERT_TRUE(contact.Value) << contact.Error;
    EXPECT_EQ(contact.Value->Contact, "Anna");
    EXPECT_EQ(contact.Value->Address, 'B');
    EXPECT_EQ(contact.Value->Repeat, 3);
    EXPECT_FALSE(contact.Value->Call);
    const auto call = ParseCallRequest(R"({"call":"000000"})");
    ASSERT_TRUE(call.Value);
    // The number stays text, so its leading zeros survive; as an integer it would be just 0.
    EXPECT_EQ(call.Value->Call, "000000");
    EXPECT_EQ(call.Value->Repeat, 1);
}

TEST(CallPayload, IsABareNumberOrTheJsonBody) {
    // Whitespace around a bare number is dropped, but not inside it: "123456 654321" is refused
    // below.
    EXPECT_EQ(ParseCallPayload(" 123456\n").Value->Call, "123456");
    EXPECT_EQ(ParseCallPayload(R"({"call":"654321","repeat":2})").Value->Repeat, 2);
    for (const char* bad : {"", "12345", "1234567", "hello", "{\"call\":\"1\"}", "123456 654321"})
        EXPECT_FALSE(ParseCallPayload(bad).Value) << bad;
}

TEST(ContactBody, PersonOrGroupButNotBoth) {
    // The second argument is the name taken from the path. With nullopt the body has to carry the
    // name itself.
    const auto person =
        ParseContact(R"({"name":"Anna","numbers":{"A":"111111","D":"444444"},"note":"x"})", std::nullopt);
    ASSERT_TRUE(person.Value) << person.Error;
    // Address letters become positions, A at 0 and D at 3; a letter the body leaves out, such as
    // B, stays empty.
    EXPECT_EQ(person.Value->Numbers[0], "111111");
    EXPECT_EQ(person.Value->Numbers[3], "444444");
    EXPECT_FALSE(person.Value->Numbers[1]);
    const auto group = ParseContact(R"({"members":["Anna","Bert"]})", std::string("Team"));
    ASSERT_TRUE(group.Value) << group.Error;
    EXPECT_EQ(group.Value->Name, "Team");
    EXPECT_TRUE(group.Value->IsGroup());

    // In order: neither numbers nor members, a number too short, a letter past D, numbers together
    // with members, a member listed twice, no name from body or path, and an unknown key.
    for (const char* bad :
         {R"({"name":"A"})", R"({"name":"A","numbers":{"A":"1"}})", R"({"name":"A","numbers":{"E":"111111"}})",
          R"({"name":"A","numbers":{"A":"111111"},"members":["B"]})", R"({"name":"A","members":["B","B"]})",
          R"({"numbers":{"A":"111111"}})", R"({"name":"A","numbers":{"A":"111111"},"phone":1})"})
        EXPECT_FALSE(ParseContact(bad, std::nullopt).Value) << bad;
    EXPECT_FALSE(ParseContact(R"({"name":"Bert","numbers":{"A":"111111"}})", std::string("Anna")).Value)
        << "a body naming another contact than its path";
}

TEST(StatusBody, PauseAndSelectableLevelsOnly) {
    const auto change = ParseStatusChange(R"({"paused":true,"amplitude":80})");
    ASSERT_TRUE(change.Value) << change.Error;
    EXPECT_EQ(change.Value->Paused, true);
    EXPECT_EQ(change.Value->Amplitude, 80);
    // 4294967306 is 2^32 + 10, so cut to 32 bits it would turn into 10; the level has to be judged
    // before any narrowing.
    for (const char* bad : {"{}", R"({"amplitude":85})", R"({"amplitude":130})", R"({"amplitude":4294967306})",
                            R"({"paused":"yes"})", R"({"volume":80})"})
        EXPECT_FALSE(ParseStatusChange(bad).Value) << bad;
}

}  // namespace
}  // namespace tonkarel::station
