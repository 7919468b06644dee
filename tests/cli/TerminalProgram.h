#pragma once
// tonkarel-cli run as the foreground job of a terminal of its own (a pseudo-terminal as its
// controlling terminal and its standard input, output and error), as an interactive shell runs
// it: what it shows there can be read, and keys typed, Ctrl-C among them, which the terminal
// turns into SIGINT from the kernel as a real one does.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tonkarel::cli::test {

class TTerminalProgram {
public:
    // As the shell's job in the terminal's foreground, or in its background (`&`), where a read
    // of the terminal would stop it.
    enum class TJob { Foreground, Background };

    // Starts tonkarel-cli with `arguments` in `directory`.
    TTerminalProgram(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
                     TJob job = TJob::Foreground);
    // One still running is killed.
    ~TTerminalProgram();
    TTerminalProgram(const TTerminalProgram&) = delete;
    TTerminalProgram& operator=(const TTerminalProgram&) = delete;

    bool Started() const { return child_ > 0; }
    // Types `keys` at the terminal ("\x03" is Ctrl-C, "\x04" Ctrl-D).
    void Type(std::string_view keys) const;
    // Reads what the terminal shows until `text` has appeared, for at most `limit`.
    bool WaitFor(std::string_view text, std::chrono::milliseconds limit);
    // Reads to the program's end; returns its exit status (128 + the signal that ended it).
    int Wait();
    // Everything shown so far.
    const std::string& Shown() const { return shown_; }
    // A background job brought to the foreground (`fg`).
    void BringToForeground() const;
    // The program's own process id.
    pid_t ProgramPid() const { return program_; }

private:
    // Reads what is there within `limit`; false once the terminal has closed.
    bool ReadSome(std::chrono::milliseconds limit);

    int master_ = -1;
    pid_t child_ = -1;
    pid_t program_ = -1;
    int shell_ = -1;  // a background job's shell stand-in takes `fg` here
    std::string shown_;
};

}  // namespace tonkarel::cli::test
