// tonkarel-cli as a script starts it, once per file: render, config and -V run here, in a program
// that loads little more than the C++ runtime, libsndfile and the settings parser, so that each
// call starts about as fast as sox does. Every other command runs in the whole program (main.cpp),
// which this one becomes for them.

#include "cli/CommandLine.h"
#include "cli/ConfigCommand.h"
#include "cli/RenderCommand.h"
#include "cli/WholeProgram.h"
#include "platform/StandardDescriptors.h"

int main(int argc, char** argv) {
    // Before anything is opened: nothing of ours may take the number of a closed standard stream.
    if (!tonkarel::platform::FillClosedStandardDescriptors()) return 1;
    if (!tonkarel::cli::RunsInQuickProgram(argc, argv)) return tonkarel::cli::RunWholeProgram(argv);
    tonkarel::cli::TCommandLine commandLine{"tonkarel-cli",
                                            "Eurosignal paging tones to a file, a pipe or the sound card"};
    tonkarel::cli::TCommand program = commandLine.Program();
    tonkarel::cli::AddRenderCommand(program);
    tonkarel::cli::AddConfigCommand(program);
    return commandLine.Run(argc, argv);
}
