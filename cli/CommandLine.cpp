#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include <BuildInfo.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliError.h"
#include "cli/ParseErrorText.h"
#include "signal/CallNumber.h"

namespace tonkarel::cli {
namespace {

constexpr std::string_view HelpWord = "help";
constexpr const char* HelpFlagText = "Show this help and exit";
// Help fits a terminal of 80 columns: descriptions are wrapped to the room beside their names.
constexpr std::size_t HelpWidth = 80;
constexpr std::size_t NameColumn = 30;

// `text` broken into lines of at most `width` characters at its blanks, joined by line ends; a
// word longer than a line stands alone.
std::string Wrapped(const std::string& text, std::size_t width) {
    std::string result;
    std::size_t lineLength = 0;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (lineLength > 0 && lineLength + 1 + word.size() > width) {
            result += '\n';
            lineLength = 0;
        } else if (lineLength > 0) {
            result += ' ';
            ++lineLength;
        }
        result += word;
        lineLength += word.size();
    }
    return result;
}

class TWrappingFormatter final : public CLI::Formatter {
public:
    TWrappingFormatter() { column_width(NameColumn); }
    std::string make_option_desc(const CLI::Option* option) const override {
        return Wrapped(CLI::Formatter::make_option_desc(option), HelpWidth - NameColumn);
    }
    std::string make_description(const CLI::App* app) const override {
        const std::string description = CLI::Formatter::make_description(app);
        return description.empty() ? description : Wrapped(description, HelpWidth) + "\n";
    }
    std::string make_subcommand(const CLI::App* command) const override {
        std::stringstream out;
        CLI::detail::format_help(out, command->get_display_name(true),
                                 Wrapped(command->get_description(), HelpWidth - NameColumn), NameColumn);
        return out.str();
    }
};

// One line, whatever the message holds.
int Report(const CLI::App& app, const std::string& message, int status) {
    std::string line = message;
    std::ranges::replace(line, '\n', ' ');
    std::ranges::replace(line, '\r', ' ');
    std::cerr << app.get_name() << ": " << line << '\n';
    return status;
}

std::vector<CLI::App*> Commands(CLI::App& app) {
    return app.get_subcommands([](CLI::App*) { return true; });
}

// Every command and the commands under it (config get, ptt test): the same help flag and layout.
void SetUpHelp(CLI::App& command, const std::shared_ptr<TWrappingFormatter>& formatter) {
    command.set_help_flag("-h,--help", HelpFlagText);
    command.formatter(formatter);
    for (CLI::App* inner : Commands(command)) SetUpHelp(*inner, formatter);
}

// The first example of a command's own help: an indented line that starts with the command.
std::string ExampleOf(const CLI::App& program, const CLI::App& command) {
    const std::string start = program.get_name() + " " + command.get_name();
    std::istringstream footer(command.get_footer());
    for (std::string line; std::getline(footer, line);) {
        const auto indent = line.find_first_not_of(' ');
        if (indent == std::string::npos || indent < 2) continue;
        const std::string text = line.substr(indent);
        if (text == start || text.starts_with(start + " ")) return text;
    }
    return start + " --help";
}

// What a bare `tonkarel-cli` prints: every command with its summary and one example.
std::string Usage(CLI::App& app) {
    struct TLine {
        std::string Name, Summary, Example;
    };
    std::vector<TLine> lines;
    for (const CLI::App* command : Commands(app))
        lines.push_back({command->get_name(), command->get_description(), ExampleOf(app, *command)});
    lines.push_back({std::string(HelpWord), "Show the options of a command",
                     app.get_name() + " " + std::string(HelpWord) + " " + (lines.empty() ? "" : lines.front().Name)});

    std::size_t width = 0;
    for (const TLine& line : lines) width = std::max(width, line.Name.size());
    std::string text = "Usage: " + app.get_name() + " COMMAND [ARGUMENTS...]\n\nCommands, each with an example:\n";
    for (const TLine& line : lines) {
        const std::string indent(width + 4, ' ');
        std::string summary = Wrapped(line.Summary, HelpWidth - indent.size());
        for (std::size_t at = summary.find('\n'); at != std::string::npos; at = summary.find('\n', at + 1))
            summary.insert(at + 1, indent);
        text += "  " + line.Name + std::string(width - line.Name.size() + 2, ' ') + summary + "\n";
        text += indent + line.Example + "\n";
    }
    text += "\nRun \"" + app.get_name() + " --help\" for more, \"" + app.get_name() +
            " help COMMAND\"\nfor the options of a command.\n";
    return text;
}

// `help COMMAND` is `COMMAND --help`; a bare `help` is `--help`.
std::vector<std::string> WithHelpSpelledOut(std::vector<std::string> words) {
    if (words.empty() || words.front() != HelpWord) return words;
    words.erase(words.begin());
    words.insert(words.empty() ? words.end() : words.begin() + 1, "--help");
    return words;
}

// The option library reports a mistyped command as a missing one; name the word instead.
std::optional<std::string> UnknownCommand(CLI::App& app, const std::vector<std::string>& words) {
    if (words.empty() || words.front().starts_with("-")) return std::nullopt;
    std::string known;
    for (const CLI::App* command : Commands(app)) {
        if (command->check_name(words.front())) return std::nullopt;
        known += (known.empty() ? "" : ", ") + command->get_name();
    }
    return "unknown command " + signal::QuotedEntry(words.front()) + " (the commands are " + known + ")";
}

// Where the user finds what the failed command line should have looked like.
// Down to the innermost command reached, so that `config get` points to its own help.
std::string HelpPointer(CLI::App& app) {
    std::string path = app.get_name();
    for (CLI::App* command = &app; !command->get_subcommands().empty();) {
        command = command->get_subcommands().back();
        path += " " + command->get_name();
    }
    return "see " + path + " --help";
}

}  // namespace

TCommandLine::TCommandLine(const std::string& name, const std::string& description)
    : app_(std::make_unique<CLI::App>(description, name)) {}

TCommandLine::~TCommandLine() = default;

TCommand TCommandLine::Program() { return TCommand(*app_); }

int TCommandLine::Run(int argc, char** argv) {
    CLI::App& app = *app_;
    app.set_version_flag("-V,--version", app.get_name() + " " + build::Version, "Print the version and exit");
    SetUpHelp(app, std::make_shared<TWrappingFormatter>());
    app.require_subcommand(1);

    std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    if (words.empty()) {
        std::cerr << Usage(app);
        return BadInputStatus;
    }
    words = WithHelpSpelledOut(std::move(words));
    if (const auto unknown = UnknownCommand(app, words))
        return Report(app, *unknown + " (" + HelpPointer(app) + ")", BadInputStatus);

    // The option library takes the words last first.
    std::ranges::reverse(words);
    try {
        app.parse(words);
    } catch (const CLI::Success& done) {
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        return Report(app, ParseErrorText(error.what(), app.remaining(true)) + " (" + HelpPointer(app) + ")",
                      BadInputStatus);
    } catch (const TCommandError& error) {
        return Report(app, error.what(), error.ExitStatus);
    } catch (const std::exception& error) {
        return Report(app, error.what(), 1);
    }
    return 0;
}

}  // namespace tonkarel::cli
