#include "RunProgram.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace tonkarel::cli::test {
namespace {

std::string ReadWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// In the child only: point fd at the file, or end the child.
void Redirect(int fd, const std::filesystem::path& path, int flags)
{
    const int opened = ::open(path.c_str(), flags, 0600);
    if (opened < 0 || ::dup2(opened, fd) < 0)
        ::_exit(127);
    ::close(opened);
}

}  // namespace

TProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const TRunOptions& options)
{
    // Output goes through files beside the run, so a large output cannot fill a pipe and stall it.
    TScratchDirectory capture;
    const auto stdinPath = capture.Path() / "stdin";
    const auto stdoutPath = options.StdoutFile.value_or(capture.Path() / "stdout");
    const auto stderrPath = capture.Path() / "stderr";
    WriteWhole(stdinPath, options.Stdin.value_or(""));

    std::vector<std::string> argvText{program.string()};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argvText)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (child == 0) {
        Redirect(STDIN_FILENO, stdinPath, O_RDONLY);
        Redirect(STDOUT_FILENO, stdoutPath, O_WRONLY | O_CREAT | O_TRUNC);
        Redirect(STDERR_FILENO, stderrPath, O_WRONLY | O_CREAT | O_TRUNC);
        if (!options.WorkingDirectory.empty() && ::chdir(options.WorkingDirectory.c_str()) != 0)
            ::_exit(127);
        if (options.FileSizeLimit) {
            // A write past the limit then fails with EFBIG instead of ending the program.
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(*options.FileSizeLimit), static_cast<rlim_t>(*options.FileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");

    TProgramRun run;
    run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!options.StdoutFile)
        run.Stdout = ReadWhole(stdoutPath);
    run.Stderr = ReadWhole(stderrPath);
    return run;
}

TScratchDirectory::TScratchDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tonkarel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    Directory = pattern;
}

TScratchDirectory::~TScratchDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(Directory, ignored);
}

std::vector<std::string> TScratchDirectory::Entries() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tonkarel::cli::test
