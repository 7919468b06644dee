// tonkarel-cli: the Eurosignal stream without a window. Each command registers itself from its own
// file; this file only parses, runs the chosen command and turns failures into one line and an exit status.

#include <CLI/CLI.hpp>

#include <BuildInfo.h>

#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "cli/CliError.h"
#include "cli/DevicesCommand.h"
#include "cli/PlayCommand.h"
#include "cli/RenderCommand.h"

namespace {

constexpr const char* ProgramName = "tonkarel-cli";

constexpr const char* Footer = R"(A call number is exactly six decimal digits, 000000 to 999999. The signal is
unsigned 8-bit mono PCM, 22025 frames per second unless told otherwise.
Run "tonkarel-cli COMMAND --help" for the options of a command.

Exit status: 0 on success; 1 when the sound device cannot be opened or fails
(play) or none is listed (devices); 2 for bad input (a call number that is not
six digits, an unknown option or a bad option value, an unwritable file), with
one line on standard error naming it.)";

// One line, whatever the message holds.
int Report(const std::string& message, int status)
{
    std::string line = message;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    std::cerr << ProgramName << ": " << line << '\n';
    return status;
}

// CLI11 reports a mistyped command as a missing one; name the word instead.
std::optional<std::string> UnknownCommand(CLI::App& app, int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-')
        return std::nullopt;
    const std::string word = argv[1];
    std::string known;
    for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
        if (command->check_name(word))
            return std::nullopt;
        known += (known.empty() ? "" : ", ") + command->get_name();
    }
    return "unknown command '" + word + "' (the commands are " + known + ")";
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Eurosignal paging tones to a file, a pipe or the sound card", ProgramName};
    app.set_version_flag("--version", std::string(ProgramName) + " " + tonkarel::build::Version, "Print the version and exit");
    app.set_help_flag("-h,--help", "Show this help and exit");
    app.require_subcommand(1);
    app.footer(Footer);

    tonkarel::cli::AddRenderCommand(app);
    tonkarel::cli::AddPlayCommand(app);
    tonkarel::cli::AddDevicesCommand(app);

    if (const auto unknown = UnknownCommand(app, argc, argv))
        return Report(*unknown, tonkarel::cli::BadInputStatus);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        return Report(std::string(error.what()) + " (see " + ProgramName + " --help)", tonkarel::cli::BadInputStatus);
    } catch (const tonkarel::cli::TCommandError& error) {
        return Report(error.what(), error.ExitStatus);
    } catch (const std::exception& error) {
        return Report(error.what(), 1);
    }
    return 0;
}
