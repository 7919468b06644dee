#pragma once
// The processes behind a private sound server: started with an environment of the test's choosing,
// standard input from /dev/null and their output to files, each in a process group of its own, and
// ended by their process id.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tonkarel::test {

// The environment of this process with some variables replaced, or removed (an empty value).
std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& changes);

// Starts `arguments` (looked up on PATH) with the environment, standard output to `out` and standard
// error appended to `err`. Returns the process id, or -1.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::filesystem::path& out, const std::filesystem::path& err);

// Sends `signalNumber` and waits for the process to end, up to `timeout`; kills it if it does not.
void EndProcess(pid_t pid, int signalNumber, std::chrono::milliseconds timeout);

// Whether the process has ended (it is reaped then).
bool Ended(pid_t pid);

// Runs `arguments` to its end, within `timeout`, its standard output to `out`; true when it exits
// with status 0.
bool RunToEnd(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
              const std::filesystem::path& log, std::chrono::milliseconds timeout,
              const std::filesystem::path& out = "/dev/null");

// Whether a Unix socket at `socketPath` takes a connection.
bool Answers(const std::filesystem::path& socketPath);

std::string ReadText(const std::filesystem::path& path);

}  // namespace tonkarel::test
