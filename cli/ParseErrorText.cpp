#include "cli/ParseErrorText.h"

#include <regex>
#include <string_view>
#include <vector>

#include "signal/CallNumber.h"

namespace tonkarel::cli {
namespace {

struct TRewording {
    std::regex Said;    // the option library's text, whole
    const char* Meant;  // ours, with $1, $2... from the pattern
};

// The option library's texts that our commands can meet, and what they mean in our words. Words
// left over (unknown options, surplus arguments) are named from the parse itself, not from here.
const std::vector<TRewording>& Rewordings() {
    static const std::vector<TRewording> table = [] {
        const std::vector<std::pair<const char*, const char*>> pairs{
            {R"((\S+): 1 required (\S+) missing)", "$1 needs a value ($2)"},
            {R"((\S+): (\d+) required .*missing)", "$1 needs $2 values"},
            {R"((\S+): At Most 1 required but received \d+)", "$1 is given more than once"},
            {R"((\S+): At Most (\d+) required but received (\d+))", "$1 takes at most $2 values, not $3"},
            {R"((\S+): At least (\d+) required but received (\d+))", "$1 takes at least $2 values, not $3"},
            {R"((\S+) was given a disallowed flag override)", "$1 takes no value"},
            {R"((\S+): too many inputs for a flag)", "$1 takes no value"},
            {R"((\S+): Should be true/false or a number)", "$1 takes no value"},
            {R"(Could not convert: (\S+) = (.*))", "bad $1 '$2'"},
            {R"(The value (.*) is not an allowed value for (\S+))", "bad $2 '$1'"},
            {R"((\S+) excludes (\S+))", "$1 cannot be used together with $2"},
            {R"((\S+) requires (\S+))", "$1 needs $2 as well"},
            {R"(A subcommand is required)", "missing COMMAND"},
            {R"((\S+) is required)", "missing $1"},
            {R"((\S+): (.+))", "bad $1: $2"},
        };
        std::vector<TRewording> compiled;
        for (const auto& [said, meant] : pairs) compiled.push_back({std::regex(said), meant});
        return compiled;
    }();
    return table;
}

// "unknown option '--bogus'", "unexpected argument 'extra'", for each word nothing took.
std::string LeftOverText(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += text.empty() ? "" : ", ";
        text += (word.starts_with("-") && word.size() > 1 ? "unknown option " : "unexpected argument ") +
                signal::QuotedEntry(word);
    }
    return text;
}

std::string LowerFirst(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace

std::string ParseErrorText(const std::string& said, const std::vector<std::string>& leftOver) {
    // A word nobody took explains the rest (a missing value, say), so it comes first.
    if (!leftOver.empty()) return LeftOverText(leftOver);
    for (const TRewording& rewording : Rewordings()) {
        std::smatch match;
        if (std::regex_match(said, match, rewording.Said)) return match.format(rewording.Meant);
    }
    return LowerFirst(said);
}

}  // namespace tonkarel::cli
