#include "cli/ParseErrorText.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "signal/CallNumber.h"

namespace tonkarel::cli {
namespace {

// One of the option library's texts, whole, with holes that take what varies:
//   {word}      one or more characters that are not blank
//   {number}    one or more digits
//   {anything}  any characters on the line, or none
//   {text}      any characters on the line, at least one
// A hole takes as much as it can and still let the rest match. The holes are $1, $2... in
// `Meant`, in order.
struct TRewording {
    std::string_view Said;
    std::string_view Meant;
};

// The option library's texts that our commands can meet, and what they mean in our words. Words
// left over (unknown options, surplus arguments) are named from the parse itself, not from here.
constexpr TRewording Rewordings[] = {
    {"{word}: 1 required {word} missing", "$1 needs a value ($2)"},
    {"{word}: {number} required {anything}missing", "$1 needs $2 values"},
    {"{word}: At Most 1 required but received {number}", "$1 is given more than once"},
    {"{word}: At Most {number} required but received {number}", "$1 takes at most $2 values, not $3"},
    {"{word}: At least {number} required but received {number}", "$1 takes at least $2 values, not $3"},
    {"{word} was given a disallowed flag override", "$1 takes no value"},
    {"{word}: too many inputs for a flag", "$1 takes no value"},
    {"{word}: Should be true/false or a number", "$1 takes no value"},
    {"Could not convert: {word} = {anything}", "bad $1 '$2'"},
    {"The value {anything} is not an allowed value for {word}", "bad $2 '$1'"},
    {"{word} excludes {word}", "$1 cannot be used together with $2"},
    {"{word} requires {word}", "$1 needs $2 as well"},
    {"A subcommand is required", "missing COMMAND"},
    {"{word} is required", "missing $1"},
    {"{word}: {text}", "bad $1: $2"},
};

struct THole {
    std::string_view Name;
    std::size_t Least;             // characters it takes at the least
    bool (*Takes)(unsigned char);  // whether it takes this character
};

constexpr THole Holes[] = {
    {"{word}", 1, [](unsigned char c) { return std::isspace(c) == 0; }},
    {"{number}", 1, [](unsigned char c) { return c >= '0' && c <= '9'; }},
    {"{anything}", 0, [](unsigned char c) { return c != '\n' && c != '\r'; }},
    {"{text}", 1, [](unsigned char c) { return c != '\n' && c != '\r'; }},
};

const THole* HoleAt(std::string_view pattern) {
    for (const THole& hole : Holes) {
        if (pattern.starts_with(hole.Name)) return &hole;
    }
    return nullptr;
}

// Whether `said` is `pattern` with its holes filled; what each hole took goes to `taken`.
bool Matches(std::string_view pattern, std::string_view said, std::vector<std::string_view>& taken) {
    if (pattern.empty()) return said.empty();
    const THole* hole = HoleAt(pattern);
    if (hole == nullptr) {
        return !said.empty() && said.front() == pattern.front() && Matches(pattern.substr(1), said.substr(1), taken);
    }
    std::size_t most = 0;
    while (most < said.size() && hole->Takes(static_cast<unsigned char>(said[most]))) ++most;
    taken.emplace_back();
    for (std::size_t length = most + 1; length-- > hole->Least;) {
        taken.back() = said.substr(0, length);
        if (Matches(pattern.substr(hole->Name.size()), said.substr(length), taken)) return true;
    }
    taken.pop_back();
    return false;
}

// `meant` with $1, $2... replaced by what the holes took.
std::string Filled(std::string_view meant, const std::vector<std::string_view>& taken) {
    std::string text;
    for (std::size_t i = 0; i < meant.size(); ++i) {
        const std::size_t number = i + 1 < meant.size() ? static_cast<std::size_t>(meant[i + 1] - '0') : 0;
        if (meant[i] == '$' && number >= 1 && number <= taken.size()) {
            text += taken[number - 1];
            ++i;
        } else {
            text += meant[i];
        }
    }
    return text;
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
    for (const TRewording& rewording : Rewordings) {
        std::vector<std::string_view> taken;
        if (Matches(rewording.Said, said, taken)) return Filled(rewording.Meant, taken);
    }
    return LowerFirst(said);
}

}  // namespace tonkarel::cli
