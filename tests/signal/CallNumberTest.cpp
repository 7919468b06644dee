/*
 * Checks that a call number is exactly six decimal digits, that a refusal names the length or the
 * wrong character, and how an entry is quoted for a message.
 */
#include "signal/CallNumber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tonkarel::signal {
namespace {

TEST(CallNumber, ExactlySixDecimalDigits) {
    struct TRow {
        std::string Text;
        std::string Problem;  // a part of the reason; empty for a call number
    };
    const std::vector<TRow> rows{
        {"000000", ""},
        {"999999", ""},
        {"12345", "has 5 digits"},
        {"1234567", "has 7 digits"},
        {"", "has 0 digits"},
        {"12a456", "character 3 ('a')"},
        {" 23456", "character 1 (' ')"},
        {"12345\n", "character 6 ('\\x0a')"},
        {"12345\xd9", "character 6 ('\\xd9')"},  // a non-ASCII digit's first byte
        {"+12345", "character 1 ('+')"},
    };
    for (const TRow& row : rows) {
        // The yes-or-no check and the reason must agree: a reason exists exactly when the text is
        // no call number.
        EXPECT_EQ(IsCallNumber(row.Text), row.Problem.empty()) << row.Text;
        const auto problem = CallNumberProblem(row.Text);
        if (row.Problem.empty())
            EXPECT_FALSE(problem) << row.Text;
        else
            EXPECT_NE(problem.value_or("").find(row.Problem), std::string::npos) << problem.value_or("(none)");
    }
}

// The backslash is doubled as well, so a typed \x0a cannot be mistaken for an escaped line feed.
TEST(CallNumber, QuotedEntryStaysOnOneLine) { EXPECT_EQ(QuotedEntry("12'4\n\\"), "'12\\'4\\x0a\\\\'"); }

}  // namespace
}  // namespace tonkarel::signal
