/*
 * Runs a PulseAudio daemon for the tests and picks a free TCP port for them. The constructor
 * prepares the scratch directories and the environment first, because the daemon and later clients
 * take their paths from them, and returns once the daemon's socket exists. The destructor ends the
 * daemon. FreeLoopbackPort stands apart and shares no state with the class.
 */
#include "PrivateSoundServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace tonkarel::cli::test {

TPrivateSoundServer::TPrivateSoundServer()
{
    namespace fs = std::filesystem;
    const fs::path runtime = home_.Path() / "run";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(home_.Path() / ".asoundrc") << "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
    setenv("HOME", home_.Path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Left set, these could lead clients to another server or to configuration outside the scratch
    // home.
    for (const char* variable : {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "XDG_CONFIG_HOME", "XDG_STATE_HOME"})
        unsetenv(variable);

    TRunOptions options;
    options.WorkingDirectory = home_.Path();
    daemon_ = std::make_unique<TRunningProgram>(
        "/usr/bin/pulseaudio",
        std::vector<std::string>{"--daemonize=no", "-n", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no",
                                 "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=test"},
        options);
    const fs::path socket = runtime / "pulse" / "native";
    // 200 tries 25 ms apart give the daemon about five seconds.
    for (int attempt = 0; attempt < 200 && !fs::exists(socket); ++attempt) {
        if (daemon_->HasEnded())
            throw std::runtime_error("pulseaudio ended at once: " + daemon_->Wait().Stderr);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!fs::exists(socket))
        throw std::runtime_error("pulseaudio did not open its socket");
}

TPrivateSoundServer::~TPrivateSoundServer()
{
    // Waiting here means the daemon has ended before home_ is destroyed.
    daemon_->Signal(SIGTERM);
    daemon_->Wait();
}

int FreeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose; getsockname then reads its choice.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (probe >= 0)
            ::close(probe);
        throw std::runtime_error("cannot find a free loopback port");
    }
    ::close(probe);
    return ntohs(address.sin_port);
}

}  // namespace tonkarel::cli::test
