/*
 * Starts a program with fork and execv, with its standard streams tied to files, and turns the way
 * it ended into one exit status. The blocking helpers are thin layers over TRunningProgram, whose
 * constructor starts the child and whose Wait() reaps it and reads the captured files. Ended
 * records that the child has been reaped, so that it is waited for only once. Each run has its own
 * capture directory, apart from the working directory a test looks into, so the captured files do
 * not show up among the test's entries.
 */
#include "RunProgram.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace tonkarel::cli::test {
namespace {

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// In the child only: point fd at the file, or end the child.
void Redirect(int fd, const std::filesystem::path& path, int flags) {
    const int opened = ::open(path.c_str(), flags, 0600);
    // _exit skips the exit handlers and stream buffers that the child copied from the test
    // process.
    if (opened < 0 || ::dup2(opened, fd) < 0) ::_exit(127);
    ::close(opened);
}

}  // namespace

TProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const TRunOptions& options) {
    // The temporary object lasts until the result has been built, and its capture directory is
    // removed after that.
    return TRunningProgram(program, arguments, options).Wait();
}

TRunOptions RunOptionsIn(const TScratchDirectory& directory) {
    TRunOptions options;
    options.WorkingDirectory = directory.Path();
    return options;
}

TProgramRun Cli(const std::vector<std::string>& arguments, const TScratchDirectory& directory, TRunOptions options) {
    options.WorkingDirectory = directory.Path();
    return RunProgram(TONKAREL_CLI_PATH, arguments, options);
}

// Output goes through files in a scratch directory of the run's own, so a large output cannot fill
// a pipe and stall it.
TRunningProgram::TRunningProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 const TRunOptions& options)
    : CollectStdout(!options.StdoutFile) {
    const auto stdinPath = Capture.Path() / "stdin";
    const auto stdoutPath = options.StdoutFile.value_or(Capture.Path() / "stdout");
    const auto stderrPath = Capture.Path() / "stderr";
    WriteWhole(stdinPath, options.Stdin.value_or(""));

    // argv points into these strings, so the vector must be complete before the pointers are
    // taken: adding to it later could move them. execv needs the null pointer at the end.
    std::vector<std::string> argvText{program.string()};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argvText) argv.push_back(text.data());
    argv.push_back(nullptr);

    Child = ::fork();
    if (Child < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (Child == 0) {
        // With standard input closed, the next open() gets descriptor 0. Redirect copies it to
        // standard output and closes it again, so the program still starts without a standard
        // input.
        if (options.StdinClosed)
            ::close(STDIN_FILENO);
        else
            Redirect(STDIN_FILENO, stdinPath, O_RDONLY);
        Redirect(STDOUT_FILENO, stdoutPath, O_WRONLY | O_CREAT | O_TRUNC);
        Redirect(STDERR_FILENO, stderrPath, O_WRONLY | O_CREAT | O_TRUNC);
        // Comes after the redirections, so a relative StdoutFile is resolved in the test's
        // directory, but a relative program path is resolved in the new one.
        if (!options.WorkingDirectory.empty() && ::chdir(options.WorkingDirectory.c_str()) != 0) ::_exit(127);
        if (options.FileSizeLimit) {
            // A write past the limit then fails with EFBIG instead of ending the program.
            ::signal(SIGXFSZ, SIG_IGN);
            // Sets the hard limit along with the soft one, so an unprivileged program cannot raise
            // it again.
            const rlimit limit{static_cast<rlim_t>(*options.FileSizeLimit),
                               static_cast<rlim_t>(*options.FileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
}

TRunningProgram::~TRunningProgram() {
    if (!Ended) {
        ::kill(Child, SIGKILL);
        // Reaps the killed child, so no zombie is left and it is gone before the capture directory
        // is removed.
        while (::waitpid(Child, &Status, 0) < 0 && errno == EINTR) {
        }
    }
}

// With WNOHANG, waitpid returns 0 while the child runs. Once it has been reaped its number may be
// reused, so Ended prevents another wait.
bool TRunningProgram::HasEnded() {
    if (!Ended && ::waitpid(Child, &Status, WNOHANG) == Child) Ended = true;
    return Ended;
}

// Does not look at Ended, so call it only while the child has not been reaped by HasEnded() or
// Wait().
void TRunningProgram::Signal(int signalNumber) const { ::kill(Child, signalNumber); }

// If HasEnded() has already reaped the child, the loop is skipped and the Status it stored is
// used.
TProgramRun TRunningProgram::Wait() {
    while (!Ended) {
        if (::waitpid(Child, &Status, 0) == Child)
            Ended = true;
        else if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
    }
    TProgramRun run;
    // A child killed by SIGKILL, signal 9, gives 137.
    run.ExitStatus = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    if (CollectStdout) run.Stdout = ReadWhole(Capture.Path() / "stdout");
    run.Stderr = ReadWhole(Capture.Path() / "stderr");
    return run;
}

TScratchDirectory::TScratchDirectory() {
    // mkdtemp replaces the six X in place, so it needs a writable string, which holds the real
    // name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "tonkarel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    Directory = pattern;
}

TScratchDirectory::~TScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(Directory, ignored);
}

std::vector<std::string> TScratchDirectory::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Directory))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no particular order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // "a\nb\n" gives two lines and empty text none; an empty line in between is kept.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace tonkarel::cli::test
