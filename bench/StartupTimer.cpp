// Times the start-up of whole commands: each is started many times, in turn with the others, its
// output thrown away, and the processor time the kernel accounts to each finished run (user plus
// system, from wait4) and its wall time are taken; the medians are printed, and each command's
// against the first command's, as the median of the ratios of the runs of one round.
//   tonkarel-startup-timer RUNS COMMAND [ARG...] [-- COMMAND [ARG...]]...
// Taking the commands in turn keeps a comparison fair while the machine's load drifts.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct TRun {
    double Cpu = 0;   // seconds, user plus system
    double Wall = 0;  // seconds
};

double Seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

// One run of `command`, standard input, output and error on /dev/null; nothing when it could not run.
bool RunOnce(const std::vector<char*>& command, TRun& run) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0) ::_exit(127);
        for (const int fd : {0, 1, 2}) ::dup2(null, fd);
        ::execvp(command[0], command.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) return false;
    run.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.Cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s RUNS COMMAND [ARG...] [-- COMMAND [ARG...]]...\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    if (runs < 1) {
        std::fprintf(stderr, "%s: RUNS must be a whole number of at least 1\n", argv[0]);
        return 2;
    }
    std::vector<std::vector<char*>> commands(1);
    std::vector<std::string> names(1);
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--") {
            commands.emplace_back();
            names.emplace_back();
            continue;
        }
        commands.back().push_back(argv[i]);
        // The program by its file name only, so that the table stays narrow.
        const std::string word = names.back().empty() ? std::string(argv[i]).substr(std::string(argv[i]).rfind('/') + 1)
                                                      : " " + std::string(argv[i]);
        names.back() += word;
    }
    for (auto& command : commands) {
        if (command.empty()) {
            std::fprintf(stderr, "%s: an empty command\n", argv[0]);
            return 2;
        }
        command.push_back(nullptr);
    }

    std::vector<std::vector<TRun>> taken(commands.size());
    TRun run;
    // One run each first, not counted: the files it reads are in the page cache from then on.
    for (std::size_t c = 0; c < commands.size(); ++c) {
        if (!RunOnce(commands[c], run)) {
            std::fprintf(stderr, "%s: '%s' did not run to a clean exit\n", argv[0], names[c].c_str());
            return 1;
        }
    }
    for (int round = 0; round < runs; ++round) {
        for (std::size_t c = 0; c < commands.size(); ++c) {
            if (!RunOnce(commands[c], run)) {
                std::fprintf(stderr, "%s: '%s' did not run to a clean exit\n", argv[0], names[c].c_str());
                return 1;
            }
            taken[c].push_back(run);
        }
    }

    std::printf("start-up, median of %d runs each, the commands taken in turn\n", runs);
    std::printf("  %-36s %10s %10s %12s %12s\n", "command", "cpu ms", "wall ms", "cpu ratio", "wall ratio");
    for (std::size_t c = 0; c < commands.size(); ++c) {
        std::vector<double> cpu, wall, cpuRatio, wallRatio;
        for (int round = 0; round < runs; ++round) {
            const TRun& mine = taken[c][static_cast<std::size_t>(round)];
            const TRun& first = taken[0][static_cast<std::size_t>(round)];
            cpu.push_back(mine.Cpu);
            wall.push_back(mine.Wall);
            // A run too short for the kernel's accounting to see counts as one microsecond.
            cpuRatio.push_back(mine.Cpu / std::max(first.Cpu, 1e-6));
            wallRatio.push_back(mine.Wall / std::max(first.Wall, 1e-6));
        }
        std::printf("  %-36s %10.2f %10.2f %11.2fx %11.2fx\n", names[c].c_str(), Median(cpu) * 1e3, Median(wall) * 1e3,
                    Median(cpuRatio), Median(wallRatio));
    }
    return 0;
}
