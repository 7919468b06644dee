// The manners every command shares: usage without arguments, `help COMMAND`, -V, option errors in
// the program's own words pointing at the command's help, no samples onto a terminal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"

namespace tonkarel::cli::test {
namespace {

// Runs the built command-line program and holds its commands to common rules for usage, help and
// error output. The commands are not listed by hand for the general checks: ListedCommands parses
// them out of a help text, and EveryCommand repeats that for each command found. Cli gives each
// run a scratch directory that lives until the run has returned, and overwrites the working
// directory in its own copy of the options. TTerminal supplies a pseudo-terminal for the one test
// where standard output must be a terminal.
TProgramRun Cli(const std::vector<std::string>& arguments, TRunOptions options = {}) {
    TScratchDirectory directory;
    options.WorkingDirectory = directory.Path();
    return RunProgram(TONKAREL_CLI_PATH, arguments, options);
}

// The commands as the program's own help (or a command's) lists them, so that a new command is
// held to the same manners.
std::vector<std::string> ListedCommands(const std::vector<std::string>& under = {}) {
    std::vector<std::string> arguments = under;
    arguments.push_back("--help");
    const TProgramRun help = Cli(arguments);
    std::istringstream lines(help.Stdout);
    std::vector<std::string> commands;
    bool inList = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("Subcommands:")) {
            inList = true;
        } else if (inList && line.starts_with("   ")) {
            continue;  // a summary's next line
        } else if (inList && line.starts_with("  ")) {
            // The name runs from column 2 to the next space: in "  play   ..." the space is at 6,
            // so 4 characters are taken. A name with nothing after it is taken to the end of the
            // line.
            commands.push_back(line.substr(2, line.find(' ', 2) - 2));
        } else if (inList) {
            // The first line without the indent ends the list, a blank one included.
            break;
        }
    }
    return commands;
}

// Every command and every command under one (config get, ptt test), as the words that name it.
std::vector<std::vector<std::string>> EveryCommand() {
    // Begins with the empty path, which stands for the program itself, and so counts as one entry.
    std::vector<std::vector<std::string>> every{{}};
    // The vector grows while it is walked, so the loop uses an index and reads the size anew each
    // time. It goes from {} to {config} to {config, get}, and ends once no remaining help lists
    // further commands.
    for (std::size_t i = 0; i < every.size(); ++i)
        for (const std::string& inner : ListedCommands(every[i])) {
            // A copy, because push_back may move the vector's elements and leave a reference
            // dangling.
            std::vector<std::string> path = every[i];
            path.push_back(inner);
            every.push_back(path);
        }
    return every;
}

TEST(CommandLine, WithoutArgumentsTheUsageNamesEveryCommandWithAnExample) {
    const std::vector<std::string> commands = ListedCommands();
    // Without this minimum, a help text that no longer parses would give an empty list and the
    // loop below would check nothing.
    ASSERT_GE(commands.size(), 3u);
    const TProgramRun bare = Cli({});
    EXPECT_EQ(bare.ExitStatus, 2);
    EXPECT_EQ(bare.Stdout, "");
    for (const std::string& command : commands)
        EXPECT_NE(bare.Stderr.find("    tonkarel-cli " + command), std::string::npos) << command << "\n" << bare.Stderr;
    EXPECT_NE(bare.Stderr.find("tonkarel-cli help "), std::string::npos) << bare.Stderr;
}

// Each command's help fits a terminal of 80 columns and words its own help option alike, the
// commands under a command too.
TEST(CommandLine, EveryHelpFitsEightyColumnsAndSaysTheSame) {
    const std::vector<std::vector<std::string>> commands = EveryCommand();
    ASSERT_GE(commands.size(), 10u);
    // Copied by value, since --help is appended to the words.
    for (std::vector<std::string> words : commands) {
        std::string name = "tonkarel-cli";
        for (const std::string& word : words) name += " " + word;
        SCOPED_TRACE(name);
        words.push_back("--help");
        const TProgramRun help = Cli(words);
        EXPECT_EQ(help.ExitStatus, 0);
        std::istringstream lines(help.Stdout);
        // size counts bytes, so a character outside ASCII weighs more than the one column it may
        // take.
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
        EXPECT_NE(help.Stdout.find("  -h,--help                   Show this help and exit\n"), std::string::npos)
            << help.Stdout;
        EXPECT_EQ(help.Stdout.find("Print this help message"), std::string::npos) << help.Stdout;
    }
    const TProgramRun bare = Cli({});
    std::istringstream lines(bare.Stderr);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

// The commands that run for long or take calls say how they end and give examples.
TEST(CommandLine, HelpOfTheLongRunningCommandsHasExitStatusAndExamples) {
    for (const char* command : {"play", "scan", "tone", "decode", "serve"}) {
        SCOPED_TRACE(command);
        const TProgramRun help = Cli({command, "--help"});
        EXPECT_NE(help.Stdout.find("\nExit status: 0 "), std::string::npos) << help.Stdout;
        const std::size_t examples = help.Stdout.find("\nExamples:\n  ");
        ASSERT_NE(examples, std::string::npos) << help.Stdout;
        // The search starts at the Examples heading, so the command's name in the usage above it
        // does not count.
        EXPECT_NE(help.Stdout.find("tonkarel-cli " + std::string(command) + " ", examples), std::string::npos)
            << help.Stdout;
    }
}

TEST(CommandLine, SpellingsThatMeanTheSame) {
    std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> pairs{
        {{"-V"}, {"--version"}},
        {{"help"}, {"--help"}},
    };
    // Adds one pair per listed command, such as "help play" against "play --help".
    for (const std::string& command : ListedCommands()) pairs.push_back({{"help", command}, {command, "--help"}});
    for (const auto& [short_, long_] : pairs) {
        SCOPED_TRACE(short_.back());
        const TProgramRun first = Cli(short_);
        const TProgramRun second = Cli(long_);
        EXPECT_EQ(first.ExitStatus, 0);
        EXPECT_EQ(second.ExitStatus, 0);
        // Two empty outputs would be equal as well, so this keeps the comparison below meaningful.
        EXPECT_FALSE(first.Stdout.empty());
        EXPECT_EQ(first.Stdout, second.Stdout);
    }
}

TEST(CommandLine, ErrorsInOurWordsPointAtTheCommandsHelp) {
    struct TRow {
        std::vector<std::string> Arguments;
        std::string Said;
        std::string Help;  // the help the line points at
    };
    // An option is reported by its long name even when typed as -o. An unknown option wins over a
    // missing one: "render --bogus" also lacks --output, yet only --bogus is named.
    const std::vector<TRow> rows{
        {{"render", "123456", "--bogus", "-o", "x.wav"}, "unknown option '--bogus'", "render"},
        {{"render", "--bogus"}, "unknown option '--bogus'", "render"},
        {{"render", "123456"}, "missing --output", "render"},
        {{"render", "123456", "-o"}, "--output needs a value (FILE)", "render"},
        {{"render", "123456", "-o", "a.wav", "-o", "b.wav"}, "--output is given more than once", "render"},
        {{"play", "--once=maybe"}, "bad --once 'maybe'", "play"},
        {{"devices", "extra"}, "unexpected argument 'extra'", "devices"},
        {{"config", "get"}, "missing KEY", "config get"},
        {{"--bogus"}, "unknown option '--bogus'", ""},
        {{"help", "bogus"}, "unknown command 'bogus'", ""},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Said);
        const TProgramRun run = Cli(row.Arguments);
        EXPECT_EQ(run.ExitStatus, 2);
        EXPECT_EQ(std::count(run.Stderr.begin(), run.Stderr.end(), '\n'), 1) << run.Stderr;
        EXPECT_TRUE(run.Stderr.starts_with("tonkarel-cli: " + row.Said)) << run.Stderr;
        // For "config get" this gives "(see tonkarel-cli config get --help)", and for an empty
        // Help just "(see tonkarel-cli --help)". Its line end is the single one counted above, so
        // the message is exactly one line.
        const std::string pointer = "(see tonkarel-cli " + (row.Help.empty() ? "" : row.Help + " ") + "--help)\n";
        EXPECT_TRUE(run.Stderr.ends_with(pointer)) << run.Stderr;
        EXPECT_EQ(run.Stdout, "");
    }
}

// A pseudo-terminal for standard output, as an interactive shell gives.
class TTerminal {
public:
    // O_NOCTTY keeps the new terminal from becoming the test's controlling terminal. The other
    // side can be opened only after grantpt and unlockpt. If a step fails, the path stays empty,
    // which the test checks before going on.
    TTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY)) {
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) slave_ = ::ptsname(master_);
    }
    ~TTerminal() {
        if (master_ >= 0) ::close(master_);
    }
    // A copy would close the same descriptor a second time.
    TTerminal(const TTerminal&) = delete;
    TTerminal& operator=(const TTerminal&) = delete;

    const std::string& Path() const { return slave_; }
    bool Shown() const {
        pollfd waiting{master_, POLLIN, 0};
        // poll also returns a positive count for a hang-up, so POLLIN is tested to tell real
        // output from a closed other side. The timeout of 0 makes it answer at once.
        return ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0;
    }

private:
    int master_;
    std::string slave_;
};

TEST(CommandLine, RenderRefusesToWriteSamplesOntoATerminal) {
    TTerminal terminal;
    ASSERT_FALSE(terminal.Path().empty());
    TRunOptions options;
    options.StdoutFile = terminal.Path();
    const TProgramRun run = Cli({"render", "123456", "-o", "-"}, options);
    EXPECT_EQ(run.ExitStatus, 2);
    EXPECT_NE(run.Stderr.find("terminal"), std::string::npos) << run.Stderr;
    EXPECT_NE(run.Stderr.find("pipe"), std::string::npos) << run.Stderr;
    EXPECT_NE(run.Stderr.find("-o FILE"), std::string::npos) << run.Stderr;
    // Asked after the program has ended, so whatever it wrote to the terminal would be waiting by
    // now.
    EXPECT_FALSE(terminal.Shown());
}

}  // namespace
}  // namespace tonkarel::cli::test
