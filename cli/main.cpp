// tonkarel-cli: the Eurosignal stream without a window. Each command registers itself from its own
// file; the manners they share (usage, help, errors, exit statuses) are applied by TCommandLine.

#include "cli/CommandLine.h"
#include "cli/ConfigCommand.h"
#include "cli/DecodeCommand.h"
#include "cli/DevicesCommand.h"
#include "cli/PlayCommand.h"
#include "cli/PttCommand.h"
#include "cli/RenderCommand.h"
#include "cli/ScanCommand.h"
#include "cli/ServeCommand.h"
#include "cli/ToneCommand.h"
#include "platform/StandardDescriptors.h"

namespace {

constexpr const char* Footer = R"(A call number is exactly six decimal digits, 000000 to 999999. The signal is
unsigned 8-bit mono PCM, 22025 frames per second unless told otherwise.
Run "tonkarel-cli help COMMAND" (or "tonkarel-cli COMMAND --help") for the
options of a command.

Exit status: 0 on success; 1 when the sound device cannot be opened or fails
(play, tone, scan, decode --capture) or none is listed (devices); 2 for bad
input (a call number that is not six digits, an unknown option or a bad option
value, an unwritable file), with one line on standard error naming it, and when
no command is given.)";

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: nothing of ours may take the number of a closed standard stream.
    if (!tonkarel::platform::FillClosedStandardDescriptors()) return 1;
    tonkarel::cli::TCommandLine commandLine{"tonkarel-cli",
                                            "Eurosignal paging tones to a file, a pipe or the sound card"};
    tonkarel::cli::TCommand program = commandLine.Program();
    program.Footer(Footer);

    tonkarel::cli::AddRenderCommand(program);
    tonkarel::cli::AddPlayCommand(program);
    tonkarel::cli::AddToneCommand(program);
    tonkarel::cli::AddScanCommand(program);
    tonkarel::cli::AddDevicesCommand(program);
    tonkarel::cli::AddDecodeCommand(program);
    tonkarel::cli::AddConfigCommand(program);
    tonkarel::cli::AddPttCommand(program);
    tonkarel::cli::AddServeCommand(program);

    return commandLine.Run(argc, argv);
}
