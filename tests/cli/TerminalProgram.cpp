#include "TerminalProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace tonkarel::cli::test {

TTerminalProgram::TTerminalProgram(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
                                   TJob job) {
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
    std::vector<std::string> words{TONKAREL_CLI_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int command[2] = {-1, -1};  // to the shell stand-in: 'f' for fg
    int told[2] = {-1, -1};     // from it: the program's process id
    if (job == TJob::Background && (::pipe(command) != 0 || ::pipe(told) != 0)) return;
    child_ = ::fork();
    if (child_ == 0) {
        // A session of its own whose controlling terminal is the slave: its process group is the
        // terminal's foreground group, the one Ctrl-C signals.
        if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0 || ::chdir(directory.c_str()) != 0) ::_exit(127);
        pid_t program = 0;
        if (job == TJob::Background) {
            // This process stays in the foreground, as a shell does, and starts the program in a
            // process group of its own: a background job.
            program = ::fork();
            if (program != 0) {
                ::setpgid(program, program);
                ::close(command[1]);
                ::close(told[0]);
                if (::write(told[1], &program, sizeof program) < 0) ::_exit(127);
                char order = 0;
                if (::read(command[0], &order, 1) == 1 && order == 'f') ::tcsetpgrp(slave, program);
                int status = 0;
                ::waitpid(program, &status, 0);
                ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            }
            ::setpgid(0, 0);
        }
        for (const int fd : {0, 1, 2}) ::dup2(slave, fd);
        if (slave > 2) ::close(slave);
        ::close(master_);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(slave);
    program_ = child_;
    if (job == TJob::Background) {
        ::close(command[0]);
        ::close(told[1]);
        shell_ = command[1];
        if (::read(told[0], &program_, sizeof program_) != sizeof program_) program_ = -1;
        ::close(told[0]);
    }
}

void TTerminalProgram::BringToForeground() const {
    if (shell_ >= 0 && ::write(shell_, "f", 1) < 0) return;
}

TTerminalProgram::~TTerminalProgram() {
    if (shell_ >= 0) ::close(shell_);
    if (child_ > 0) {
        // A background job's shell stand-in still waits for it while it runs: its id is its own.
        if (program_ > 0 && program_ != child_ && ::waitpid(child_, nullptr, WNOHANG) == 0) ::kill(program_, SIGKILL);
        ::kill(child_, SIGKILL);
        ::waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
}

void TTerminalProgram::Type(std::string_view keys) const {
    if (master_ >= 0 && ::write(master_, keys.data(), keys.size()) < 0) return;
}

bool TTerminalProgram::ReadSome(std::chrono::milliseconds limit) {
    pollfd waiting{master_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(limit.count()));
    if (ready <= 0) return ready == 0 || errno == EINTR;
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    // Once the program, the last holder of the slave, has gone, Linux answers EIO.
    if (n <= 0) return n < 0 && errno == EINTR;
    shown_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool TTerminalProgram::WaitFor(std::string_view text, std::chrono::milliseconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (shown_.find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        if (left.count() <= 0 || master_ < 0 || !ReadSome(left)) return shown_.find(text) != std::string::npos;
    }
    return true;
}

int TTerminalProgram::Wait() {
    if (child_ <= 0) return -1;
    // Generous: a program that has not ended by then is killed, and its status says so.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (master_ >= 0 && std::chrono::steady_clock::now() < giveUp && ReadSome(std::chrono::milliseconds(200))) {
    }
    if (std::chrono::steady_clock::now() >= giveUp) ::kill(child_, SIGKILL);
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
    program_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace tonkarel::cli::test
