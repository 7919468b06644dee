/*
 * Runs a rigctld child process on a loopback port and questions it over TCP. The constructor picks
 * a port, forks, and polls until the child answers for its rig; the destructor ends the child and
 * reaps it. PTT questions share one cached connection, while the frequency probe opens its own
 * each time. A child_ above 0 means there is still a process to signal and reap.
 */
#include "Rigctld.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace tonkarel::keying::test {
namespace {

// A port the kernel just handed out on loopback, free again once its socket is closed.
int FreePort() {
    // The address leaves sin_port at 0, so bind lets the kernel choose and getsockname reads the
    // choice back; 0 is returned on failure.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // The kernel completes connections even for a stopped rigctld, so without this limit a read
    // after Freeze() would block for good.
    timeval timeout{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
}

// Sends one command on an open connection and reads the one line of its answer.
std::optional<std::string> Ask(int fd, std::string_view command) {
    if (::write(fd, command.data(), command.size()) != static_cast<ssize_t>(command.size())) return std::nullopt;
    std::string answer;
    // Keeps the last byte read: anything but a newline after the loop means a timeout, a closed
    // connection or 64 characters without a line end.
    char c = 0;
    while (answer.size() < 64 && ::read(fd, &c, 1) == 1 && c != '\n') answer += c;
    if (c != '\n') return std::nullopt;
    return answer;
}

// The PTT ("0" or "1").
std::optional<bool> AskPtt(int fd) {
    const auto answer = Ask(fd, "t\n");
    // An empty optional equals neither string, so a missing answer and an error reply both end
    // here.
    if (answer != "0" && answer != "1") return std::nullopt;
    return answer == "1";
}

}  // namespace

TRigctld::TRigctld(TPtt ptt) {
    const int port = FreePort();
    const std::string portText = std::to_string(port);
    child_ = ::fork();
    if (child_ == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        if (ptt == TPtt::ByCat)
            ::execlp("rigctld", "rigctld", "-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", portText.c_str(),
                     static_cast<char*>(nullptr));
        else
            ::execlp("rigctld", "rigctld", "-m", "1", "-T", "127.0.0.1", "-t", portText.c_str(),
                     static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The pauses add up to 4 s (200 times 20 ms), plus the time spent waiting for answers; a
    // failed fork skips the loop and leaves port_ at 0.
    for (int attempt = 0; attempt < 200 && child_ > 0; ++attempt) {
        // Listening is not enough: it must answer for its rig.
        port_ = port;
        if (ptt == TPtt::ByCat ? Ptt().has_value() : AnswersFrequency()) return;
        port_ = 0;
        // Reaped here, for instance after exit code 127 when exec failed, so child_ must become -1
        // or the destructor would signal a stale pid.
        if (::waitpid(child_, nullptr, WNOHANG) == child_) {
            child_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TRigctld::~TRigctld() {
    if (connection_ >= 0) ::close(connection_);
    // A stopped process acts on SIGTERM only once continued, so without SIGCONT first the waitpid
    // would hang after Freeze().
    if (child_ > 0) {
        ::kill(child_, SIGCONT);
        ::kill(child_, SIGTERM);
        ::waitpid(child_, nullptr, 0);
    }
}

std::optional<bool> TRigctld::Ptt() const {
    if (connection_ < 0) connection_ = Connect(port_);
    if (connection_ < 0) return std::nullopt;
    const std::optional<bool> state = AskPtt(connection_);
    if (!state) {
        // An answer missing or out of step would spoil the next one: the next question connects afresh.
        ::close(connection_);
        connection_ = -1;
    }
    return state;
}

bool TRigctld::AnswersFrequency() const {
    const int fd = Connect(port_);
    if (fd < 0) return false;
    const auto answer = Ask(fd, "f\n");
    ::close(fd);
    return answer && !answer->empty() && answer->front() >= '0' && answer->front() <= '9';
}

void TRigctld::Freeze() const {
    if (child_ > 0) ::kill(child_, SIGSTOP);
}

void TRigctld::Thaw() const {
    if (child_ > 0) ::kill(child_, SIGCONT);
}

// port_ keeps its value, so KeyLine() still names the dead process's port.
void TRigctld::Kill() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
    child_ = -1;
}

}  // namespace tonkarel::keying::test
