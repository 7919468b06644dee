#pragma once
// Runs a built program as a user would and collects what it printed, for the command-line tests.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tonkarel::cli::test {

struct TProgramRun {
    int ExitStatus = -1;  // the exit status, or 128 + the signal that ended it
    std::string Stdout;
    std::string Stderr;
};

struct TRunOptions {
    std::filesystem::path WorkingDirectory;
    std::optional<std::string> Stdin;                 // empty input when not given
    std::optional<std::filesystem::path> StdoutFile;  // standard output goes here instead of being collected
    std::optional<long> FileSizeLimit;                // bytes any file written may reach; writing past it fails
    bool StdinClosed = false;                         // started with standard input closed, as by <&-
};

TProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const TRunOptions& options);

// What a program printed, a line each, without the line ends.
std::vector<std::string> Lines(const std::string& text);

// A fresh directory under the system's temporary directory, removed with everything in it.
class TScratchDirectory {
public:
    TScratchDirectory();
    ~TScratchDirectory();
    TScratchDirectory(const TScratchDirectory&) = delete;
    TScratchDirectory& operator=(const TScratchDirectory&) = delete;

    const std::filesystem::path& Path() const { return Directory; }
    // The names of the entries in the directory, sorted.
    std::vector<std::string> Entries() const;

private:
    std::filesystem::path Directory;
};

// Options that start a program in `directory`.
TRunOptions RunOptionsIn(const TScratchDirectory& directory);

// The built tonkarel-cli run in `directory`.
TProgramRun Cli(const std::vector<std::string>& arguments, const TScratchDirectory& directory,
                TRunOptions options = {});

// The same program started in the background, for tests that act on it while it runs (send it a
// signal, say). One still running when this goes is killed.
class TRunningProgram {
public:
    TRunningProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const TRunOptions& options);
    ~TRunningProgram();
    TRunningProgram(const TRunningProgram&) = delete;
    TRunningProgram& operator=(const TRunningProgram&) = delete;

    bool HasEnded();
    void Signal(int signalNumber) const;
    int Pid() const { return Child; }
    // Waits for the end and collects what the program printed.
    TProgramRun Wait();

private:
    TScratchDirectory Capture;
    bool CollectStdout;
    int Child = -1;
    int Status = 0;
    bool Ended = false;
};

}  // namespace tonkarel::cli::test
