/*
 * Sorts the command-line words into a request to run, print or refuse, using plain string views
 * and no Qt object, so it can work before the application exists. ReadStartupArguments goes from
 * left to right and the first word that asks for text or is refused ends the walk; recognised Qt
 * options are merely stepped over, with their values. HasDisplay uses the same option lookup, so
 * both agree on how an option may be spelt.
 */
#include "app/StartupArguments.h"

#include <BuildInfo.h>

#include <algorithm>
#include <array>

namespace tonkarel::app {
namespace {

constexpr std::string_view ProgramName = "tonkarel";

// Qt's standard options (QGuiApplication, QApplication and the X11 platform), which Qt takes out of
// the arguments itself. Qt accepts each with one dash or two.
struct TQtOption {
    std::string_view Name;
    // Decides whether the word after the option is skipped as its value; a wrong entry would make
    // that value look like an unexpected argument.
    bool TakesValue;
};
constexpr std::array QtOptions{
    TQtOption{"platform", true},        TQtOption{"platformpluginpath", true},
    TQtOption{"platformtheme", true},   TQtOption{"plugin", true},
    TQtOption{"qwindowgeometry", true}, TQtOption{"qwindowicon", true},
    TQtOption{"qwindowtitle", true},    TQtOption{"session", true},
    TQtOption{"display", true},         TQtOption{"geometry", true},
    TQtOption{"style", true},           TQtOption{"stylesheet", true},
    TQtOption{"qmljsdebugger", true},   TQtOption{"name", true},
    TQtOption{"title", true},           TQtOption{"visual", true},
    TQtOption{"reverse", false},        TQtOption{"widgetcount", false},
    TQtOption{"nograb", false},         TQtOption{"dograb", false},
    TQtOption{"sync", false},
};

// Matched whole and by case, so "-help" is refused as an unknown option, as is "-v" for the
// version.
constexpr std::array HelpWords{std::string_view("-h"), std::string_view("--help")};
constexpr std::array VersionWords{std::string_view("-V"), std::string_view("--version")};

std::string HelpText() {
    return "Usage: tonkarel [QT OPTIONS]\n"
           "The operator window of the Eurosignal tone transmitter.\n"
           "\n"
           "  -h, --help     Show this help and exit\n"
           "  -V, --version  Print the version and exit\n"
           "\n"
           "Qt's standard options apply, such as -platform xcb, -style NAME or -reverse.\n"
           "The same signal without a window: tonkarel-cli. See tonkarel(1).\n";
}

std::string Quoted(std::string_view word) { return "'" + std::string(word) + "'"; }

// The text has no line end because main adds one; the printed help and version carry their own.
TStartupRequest Refusal(const std::string& problem) {
    return {TStartupAction::Refuse, std::string(ProgramName) + ": " + problem + " (see tonkarel --help)"};
}

// The Qt option a word names ("-style", "--style", "-style=fusion"), if any.
const TQtOption* QtOptionOf(std::string_view word, bool& valueAttached) {
    if (!word.starts_with("-")) return nullptr;
    word.remove_prefix(word.starts_with("--") ? 2 : 1);
    const auto equals = word.find('=');
    valueAttached = equals != std::string_view::npos;
    // Without an equals sign the position is npos and substr keeps the whole word.
    // "--style=fusion" loses two dashes and gives the name "style" with valueAttached true.
    const std::string_view name = word.substr(0, equals);
    const auto* found = std::ranges::find(QtOptions, name, &TQtOption::Name);
    return found == QtOptions.end() ? nullptr : found;
}

bool IsOneOf(std::string_view word, std::span<const std::string_view> words) {
    return std::ranges::find(words, word) != words.end();
}

}  // namespace

TStartupRequest ReadStartupArguments(std::span<const std::string_view> arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view word = arguments[i];
        if (IsOneOf(word, HelpWords)) return {TStartupAction::Print, HelpText()};
        if (IsOneOf(word, VersionWords))
            return {TStartupAction::Print, std::string(ProgramName) + " " + build::Version + "\n"};
        bool valueAttached = false;
        if (const TQtOption* option = QtOptionOf(word, valueAttached)) {
            // The increment runs only when the value is a separate word, and steps over it unread:
            // in "-title --help" the second word is a title, not a request for help. As the last
            // word, "-title" is refused.
            if (option->TakesValue && !valueAttached && ++i == arguments.size())
                return Refusal(Quoted(word) + " needs a value");
            continue;
        }
        // A lone "-" is no option, so it falls through to the refusal of plain arguments.
        if (word.starts_with("-") && word.size() > 1) return Refusal("unknown option " + Quoted(word));
        return Refusal("unexpected argument " + Quoted(word) + ": the window takes no file or call numbers");
    }
    return {};
}

bool HasDisplay(std::span<const std::string_view> arguments, std::string_view platformVariable,
                std::string_view x11Display, std::string_view waylandDisplay) {
    const bool platformChosen = std::ranges::any_of(arguments, [](std::string_view word) {
        bool valueAttached = false;
        const TQtOption* option = QtOptionOf(word, valueAttached);
        return option != nullptr && (option->Name == "platform" || option->Name == "display");
    });
    // An empty string counts as unset, which is also how main passes an absent variable.
    return platformChosen || !platformVariable.empty() || !x11Display.empty() || !waylandDisplay.empty();
}

}  // namespace tonkarel::app
