#pragma once
// A command of tonkarel-cli as its own file declares it: arguments, options, flags, help text and
// what it runs. The option library stays behind this header, in Command.cpp: it is heavy to
// compile, and each file that includes it pays for all of it again. Values arrive as text; each
// command checks its own and says what is wrong in its own words.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tonkarel::cli {

// One argument, option or flag just added; each call returns it again, so calls chain.
class TOption {
public:
    explicit TOption(CLI::Option& option) : option_(&option) {}

    // The placeholder shown in the help, "FILE" in "--output FILE"; empty for none.
    TOption& TypeName(const std::string& name);
    TOption& Required();
    // The help shows the value held when the option was added as its default.
    TOption& ShowDefault();
    // The option may stand without its value ("--capture" as well as "--capture DEVICE").
    TOption& ValueOptional();
    // Whether the option was given, with a value or without (in the command's callback).
    bool Given() const;

private:
    CLI::Option* option_;
};

// A command (or the program itself): what it takes and what it runs once parsed.
class TCommand {
public:
    explicit TCommand(CLI::App& app) : app_(&app) {}

    TCommand AddSubcommand(const std::string& name, const std::string& description);

    // A name that starts with '-' is an option ("-o,--output"), any other a positional argument.
    // The variable must outlive the parse (a command keeps its values in a shared struct that its
    // callback holds).
    TOption AddOption(const std::string& name, std::string& value, const std::string& description);
    TOption AddOption(const std::string& name, std::optional<std::string>& value, const std::string& description);
    TOption AddOption(const std::string& name, std::vector<std::string>& values, const std::string& description);
    TOption AddFlag(const std::string& name, bool& value, const std::string& description);

    void Footer(const std::string& text);
    void RequireSubcommand(std::size_t least, std::size_t most);
    // Runs after a successful parse; a failure is thrown as TCommandError (or any std::exception).
    void Callback(std::function<void()> run);
    // Whether one of this command's own subcommands was given (inside its callback).
    bool SubcommandGiven() const;

private:
    CLI::App* app_;
};

}  // namespace tonkarel::cli
