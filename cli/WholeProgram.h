#pragma once
// The whole of tonkarel-cli, every command with every library they need (the sound server, ALSA,
// hamlib, the station's database, HTTP and MQTT), is a program of its own beside this one. The
// quick program runs the commands a script calls once per file; for any other it becomes the whole
// program: the same process, with the same arguments, descriptors and environment.

namespace tonkarel::cli {

// Whether the quick program runs these arguments itself: -V (--version) alone, and render and
// config (also as `help render`, `help config`). Everything else, the usage without arguments and
// the list of commands among it, runs in the whole program.
bool RunsInQuickProgram(int argc, char** argv);

// Replaces this process by the whole program with the same arguments. Returns only when that
// fails, having said why on standard error, with the exit status to end with.
int RunWholeProgram(char** argv);

}  // namespace tonkarel::cli
