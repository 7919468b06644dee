#pragma once
// The manners every command of tonkarel-cli shares, applied in one place once the commands are
// added: usage without arguments, `help COMMAND`, -V, option errors in our own words pointing at
// the command's help, and failures turned into one line and an exit status.

#include <memory>
#include <string>

#include "cli/Command.h"

namespace tonkarel::cli {

// The program's command line: each command adds itself to Program(), then Run parses the
// arguments, runs the chosen command and returns the program's exit status.
class TCommandLine {
public:
    TCommandLine(const std::string& name, const std::string& description);
    ~TCommandLine();
    TCommandLine(const TCommandLine&) = delete;
    TCommandLine& operator=(const TCommandLine&) = delete;

    TCommand Program();
    int Run(int argc, char** argv);

private:
    std::unique_ptr<CLI::App> app_;
};

}  // namespace tonkarel::cli
