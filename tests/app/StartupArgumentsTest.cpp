// The window program's command line: its own --help and --version, Qt's options passed on, the
// rest refused; and the built program answering them without a display.

#include <gtest/gtest.h>

#include <BuildInfo.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "RunProgram.h"
#include "app/StartupArguments.h"

namespace tonkarel::app {
namespace {

// Checks how the window program sorts its command line into run, print or refuse, and when it
// considers a display available. The first tests call ReadStartupArguments and HasDisplay
// directly; Read takes a vector so that rows and braced lists can be passed alike. The last test
// starts the built program and expects the same texts on its output streams, together with the
// exit statuses.
TStartupRequest Read(const std::vector<std::string_view>& arguments) { return ReadStartupArguments(arguments); }

TEST(StartupArguments, OwnOptionsQtOptionsAndTheRest) {
    struct TRow {
        std::vector<std::string_view> Arguments;
        TStartupAction Action;
        std::string_view Said;  // the text holds this
    };
    // An option that takes a value consumes the next word whatever it looks like, so a Qt option
    // can hide one of the program's own. Given last, without a value, it is refused.
    const std::vector<TRow> rows{
        {{}, TStartupAction::Run, ""},
        {{"-platform", "offscreen"}, TStartupAction::Run, ""},
        {{"--platform", "xcb", "-reverse", "-style=fusion", "-qwindowtitle", "x"}, TStartupAction::Run, ""},
        {{"-style", "--version"}, TStartupAction::Run, ""},  // "--version" is the style's name here
        {{"--version"}, TStartupAction::Print, std::string_view("tonkarel 1")},
        {{"-V"}, TStartupAction::Print, "tonkarel "},
        {{"-platform", "xcb", "--help"}, TStartupAction::Print, "Usage: tonkarel"},
        {{"-h"}, TStartupAction::Print, "--version"},
        {{"--bogus"}, TStartupAction::Refuse, "tonkarel: unknown option '--bogus' (see tonkarel --help)"},
        {{"-reverse", "-x"}, TStartupAction::Refuse, "unknown option '-x'"},
        {{"calls.txt"}, TStartupAction::Refuse, "unexpected argument 'calls.txt'"},
        {{"-platform"}, TStartupAction::Refuse, "'-platform' needs a value"},
    };
    for (const TRow& row : rows) {
        std::string shown;
        for (const auto word : row.Arguments) shown += std::string(word) + " ";
        SCOPED_TRACE(shown);
        const TStartupRequest request = Read(row.Arguments);
        EXPECT_EQ(request.Action, row.Action);
        // An empty Said is found at position 0 of whatever text there is, so the Run rows check
        // the action alone.
        EXPECT_NE(request.Text.find(row.Said), std::string::npos) << request.Text;
        if (row.Action == TStartupAction::Refuse) {
            // The refusal carries no line end of its own; the program's standard error, checked
            // further down, ends with one.
            EXPECT_EQ(request.Text.find('\n'), std::string::npos);
        }
    }
    EXPECT_EQ(Read({"--version"}).Text, std::string("tonkarel ") + build::Version + "\n");
}

TEST(StartupArguments, ADisplayIsNeededOnlyWhereQtWouldLookForOne) {
    // One non-empty string among the last three is enough, and so is a platform or display option
    // among the arguments. An unrelated option such as -reverse does not help.
    EXPECT_FALSE(HasDisplay({}, "", "", ""));
    EXPECT_FALSE(HasDisplay(std::vector<std::string_view>{"-reverse"}, "", "", ""));
    EXPECT_TRUE(HasDisplay({}, "", ":0", ""));
    EXPECT_TRUE(HasDisplay({}, "", "", "wayland-0"));
    EXPECT_TRUE(HasDisplay({}, "offscreen", "", ""));
    EXPECT_TRUE(HasDisplay(std::vector<std::string_view>{"-platform", "offscreen"}, "", "", ""));
    EXPECT_TRUE(HasDisplay(std::vector<std::string_view>{"--platform=vnc"}, "", "", ""));
    EXPECT_TRUE(HasDisplay(std::vector<std::string_view>{"-display", ":1"}, "", "", ""));
}

// The built program, with no display anywhere in its environment.
TEST(StartupArguments, TheProgramAnswersWithoutADisplay) {
    // Changes this test process's own environment, so it must come before the first run for the
    // child to start without these variables.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
    cli::test::TScratchDirectory directory;
    const auto run = [&](const std::vector<std::string>& arguments) {
        cli::test::TRunOptions options;
        options.WorkingDirectory = directory.Path();
        return cli::test::RunProgram(TONKAREL_WINDOW_PATH, arguments, options);
    };
    const auto version = run({"--version"});
    EXPECT_EQ(version.ExitStatus, 0);
    EXPECT_EQ(version.Stdout, std::string("tonkarel ") + build::Version + "\n");
    const auto help = run({"--help"});
    EXPECT_EQ(help.ExitStatus, 0);
    EXPECT_NE(help.Stdout.find("--version"), std::string::npos);
    // Misuse ends with 2, while a valid command line that finds no display ends with 1.
    const auto unknown = run({"--bogus"});
    EXPECT_EQ(unknown.ExitStatus, 2);
    EXPECT_EQ(unknown.Stderr, "tonkarel: unknown option '--bogus' (see tonkarel --help)\n");
    // No arguments means Run, so this reaches the display check that --version and --help get by
    // without.
    const auto bare = run({});
    EXPECT_EQ(bare.ExitStatus, 1);
    EXPECT_EQ(bare.Stderr, std::string(NoDisplayText) + "\n");
}

}  // namespace
}  // namespace tonkarel::app
