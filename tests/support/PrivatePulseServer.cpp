#include "support/PrivatePulseServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace tonkarel::test {
namespace fs = std::filesystem;
namespace {

constexpr auto StartTimeout = std::chrono::seconds(10);
constexpr auto StopTimeout = std::chrono::seconds(5);

// The environment of this process with some variables replaced or removed (an empty value).
std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool changed = false;
        for (const auto& change : changes) changed = changed || change.first == name;
        if (!changed) result.push_back(text);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty()) result.push_back(name + "=" + value);
    return result;
}

// Starts `arguments` (looked up on PATH) with the environment, standard input from /dev/null,
// standard output to `out` and standard error to `err`. Returns the process id, or -1.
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
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own: a Ctrl-C meant for the test run does not reach it first.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return failed == 0 ? pid : -1;
}

// Waits for the process to end, up to `timeout`; kills it if it does not.
void EndProcess(pid_t pid, int signalNumber, std::chrono::milliseconds timeout) {
    if (pid <= 0) return;
    ::kill(pid, signalNumber);
    const auto giveUp = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool Answers(const fs::path& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path NewDirectory() {
    std::string pattern = (fs::temp_directory_path() / "tonkarel-pulse-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    return pattern;
}

}  // namespace

TMonitorRecording::TMonitorRecording(TMonitorRecording&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), file_(std::move(other.file_)) {}

TMonitorRecording& TMonitorRecording::operator=(TMonitorRecording&& other) noexcept {
    if (this != &other) {
        Stop();
        pid_ = std::exchange(other.pid_, -1);
        file_ = std::move(other.file_);
    }
    return *this;
}

TMonitorRecording::~TMonitorRecording() { Stop(); }

std::vector<std::uint8_t> TMonitorRecording::Stop() {
    if (pid_ <= 0) return {};
    // What the sink played last is still on its way to the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EndProcess(std::exchange(pid_, -1), SIGTERM, StopTimeout);
    std::ifstream in(file_, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TPrivatePulseServer::TPrivatePulseServer(std::vector<TNullSink> sinks)
    : directory_(NewDirectory()), sinks_(std::move(sinks)) {
    fs::create_directories(directory_ / "run");
    fs::create_directories(directory_ / "home");
    fs::permissions(directory_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    Start();
}

TPrivatePulseServer::~TPrivatePulseServer() {
    EndProcess(std::exchange(pid_, -1), SIGTERM, StopTimeout);
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
}

bool TPrivatePulseServer::Start() {
    const fs::path socketPath = directory_ / "run" / "native";
    std::vector<std::string> arguments{"pulseaudio",          "--daemonize=no",     "-n",
                                       "--exit-idle-time=-1", "--disallow-exit",    "--use-pid-file=no",
                                       "--realtime=no",       "--high-priority=no", "--log-target=stderr",
                                       "--log-level=warning"};
    // The sinks first, so that a server that answers has them. Without rewinds the monitor
    // carries exactly what the sink played: a sink that rewinds shows on its monitor the sound
    // it rendered ahead and then took back, and misses the start of a stream on an idle sink.
    for (const TNullSink& sink : sinks_)
        arguments.push_back("--load=module-null-sink sink_name=" + sink.Name +
                            " sink_properties=\"device.description='" + sink.Description + "'\"" +
                            " format=u8 rate=22025 channels=1 norewinds=1");
    // The socket sits in a directory only this user may enter, so no cookie is needed.
    arguments.push_back("--load=module-native-protocol-unix auth-anonymous=1 socket=" + socketPath.string());
    const std::vector<std::string> environment = EnvironmentWith({
        {"HOME", (directory_ / "home").string()},
        {"XDG_RUNTIME_DIR", (directory_ / "run").string()},
        {"PULSE_RUNTIME_PATH", (directory_ / "run" / "pulse").string()},
        {"XDG_CONFIG_HOME", (directory_ / "home" / ".config").string()},
        {"PULSE_SERVER", ""},
        {"DBUS_SESSION_BUS_ADDRESS", ""},
        {"DISPLAY", ""},
    });
    pid_ = Spawn(arguments, environment, directory_ / "pulseaudio.out", directory_ / "pulseaudio.log");
    const auto giveUp = std::chrono::steady_clock::now() + StartTimeout;
    while (pid_ > 0 && !Answers(socketPath)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > giveUp) {
            EndProcess(std::exchange(pid_, -1), SIGKILL, StopTimeout);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Running();
}

std::string TPrivatePulseServer::Problem() const {
    if (Running()) return {};
    return "pulseaudio did not start (is it installed? scripts/deps installs it):\n" +
           ReadText(directory_ / "pulseaudio.log");
}

std::string TPrivatePulseServer::Address() const { return "unix:" + (directory_ / "run" / "native").string(); }

void TPrivatePulseServer::UseForThisProcess() const { ::setenv("PULSE_SERVER", Address().c_str(), 1); }

TMonitorRecording TPrivatePulseServer::Record(const std::string& sink) const {
    TMonitorRecording recording;
    static int count = 0;
    recording.file_ = directory_ / ("monitor-" + std::to_string(++count) + ".raw");
    const std::string source = (sink.empty() ? sinks_.front().Name : sink) + ".monitor";
    const std::vector<std::string> environment = EnvironmentWith({{"PULSE_SERVER", Address()}});
    const fs::path log = directory_ / ("monitor-" + std::to_string(count) + ".log");
    recording.pid_ = Spawn({"parec", "--verbose", "--device=" + source, "--format=u8", "--rate=22025", "--channels=1",
                            "--raw", "--latency-msec=10"},
                           environment, recording.file_, log);
    // Recording from the moment parec says its stream is connected (an idle sink's monitor may
    // carry nothing at all until something plays).
    const auto giveUp = std::chrono::steady_clock::now() + StartTimeout;
    while (recording.pid_ > 0 && ReadText(log).find("Connected to device") == std::string::npos &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return recording;
}

void TPrivatePulseServer::Kill() { EndProcess(std::exchange(pid_, -1), SIGKILL, StopTimeout); }

bool TPrivatePulseServer::Restart() {
    if (Running()) return true;
    return Start();
}

void UseNoSoundServer() { ::setenv("PULSE_SERVER", "unix:/nonexistent/tonkarel-tests-use-no-sound-server", 1); }

}  // namespace tonkarel::test
