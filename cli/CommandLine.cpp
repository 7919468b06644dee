#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include <BuildInfo.h>

#include <algorithm>
#include <exception>
#include <iostream>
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
        text += "  " + line.Name + std::string(width - line.Name.size() + 2, ' ') + line.Summary + "\n";
        text += std::string(width + 4, ' ') + line.Example + "\n";
    }
    text += "\nRun \"" + app.get_name() + " --help\" for more, \"" + app.get_name() +
            " help COMMAND\" for the options of a command.\n";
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
    app.set_help_flag("-h,--help", HelpFlagText);
    for (CLI::App* command : Commands(app)) command->set_help_flag("-h,--help", HelpFlagText);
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
