/*
 * Starts helper programs as children of the test process, waits for them by polling, and probes
 * what they serve. Spawn hands back a process id, and that child stays a zombie after its end
 * until waitpid collects it. EndProcess and Ended do so for a process left running, while RunToEnd
 * pairs Spawn with a wait of its own. Once collected, an id can be reused by the system, so a
 * caller must drop it then.
 */
#include "support/PrivatePulseServerProcesses.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace tonkarel::test {
namespace fs = std::filesystem;

std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // An entry without '=' makes find return npos, and the whole text then counts as the name.
        const std::string name = text.substr(0, text.find('='));
        bool changed = false;
        for (const auto& change : changes) changed = changed || change.first == name;
        if (!changed) result.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty()) result.push_back(name + "=" + value);
    return result;
}

pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, const fs::path& out,
            const fs::path& err) {
    std::vector<std::string> argText = arguments;
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = environment;
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The error file grows from run to run while the output file above starts afresh, so a log
    // shared by several runs keeps the earlier ones.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own: a Ctrl-C meant for the test run does not reach it first.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    // Failure comes back as the return value, an error number, and not through errno.
    const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? pid : -1;
}

void EndProcess(pid_t pid, int signalNumber, std::chrono::milliseconds timeout) {
    if (pid <= 0) return;
    ::kill(pid, signalNumber);
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // With WNOHANG, 0 means still running; the process id, or -1 when there is no such child, ends
    // the loop.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool Ended(pid_t pid) {
    int status = 0;
    // A positive id gives true on the call that collects the child; an id of 0 or below, such as
    // the -1 of a failed Spawn, counts as ended.
    return pid <= 0 || ::waitpid(pid, &status, WNOHANG) == pid;
}

bool RunToEnd(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
              const fs::path& log, std::chrono::milliseconds timeout, const fs::path& out) {
    const pid_t pid = Spawn(arguments, environment, out, log);
    if (pid <= 0) return false;
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Death by a signal fails WIFEXITED, so a crash is not taken for success.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Answers(const fs::path& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    // Connecting succeeds as soon as something listens at the path; nothing is sent.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

std::string ReadText(const fs::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tonkarel::test
