// The window keyed on a private X server (Xvfb) that then goes away: Qt ends the program itself
// (exit status 1), and the key must come up on the way out. A plain file stands in for a CM108's
// hidraw device, so the reports the key wrote can be read back; the sound goes to the simulated
// device. The window runs in a child process, as the program it ends is that one.

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define TONKAREL_LEAKS_CHECKED 1
#endif
#endif

#include "AudioIO/SimulatedWaveOut.h"
#include "untMain/TfrmMain.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int failures = 0;

void Check(bool condition, const std::string& what) {
    std::printf("%s: %s\n", condition ? "PASS" : "FAIL", what.c_str());
    if (!condition) ++failures;
}

// The reports of a CM108 on pin 3: 1 = keyed, 0 = unkeyed.
std::vector<int> KeyStates(const fs::path& device) {
    std::ifstream in(device, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int> states;
    for (std::size_t at = 0; at + 5 <= bytes.size(); at += 5) states.push_back(bytes[at + 2] == 0x04 ? 1 : 0);
    return states;
}

// Reads one line from `fd` within `limit`.
std::string ReadLine(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < giveUp) {
        pollfd wait{fd, POLLIN, 0};
        char c = 0;
        if (::poll(&wait, 1, 100) == 1) {
            if (::read(fd, &c, 1) != 1) break;
            line += c;
        }
    }
    return line;
}

// In the child: the window, keyed, on `display`; tells `ready` once keyed, then runs Qt's loop
// until Qt ends the process.
[[noreturn]] void RunKeyedWindow(const std::string& display, const fs::path& device, int ready) {
#ifdef TONKAREL_LEAKS_CHECKED
    // Qt's own exit leaves the window and the application behind on purpose: no leaks to report.
    __lsan_disable();
#endif
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "tst_LostDisplay";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    tonkarel::audio::TSimulatedWaveOut sound;
    tonkarel::window::TfrmMain window([](const tonkarel::window::TOperatorMessage&) {});
    tonkarel::window::TWindowSettings settings;
    settings.Ptt = *tonkarel::keying::ParseKeyLine("cm108:" + device.string()).Line;
    settings.Keying = {.TxDelay = std::chrono::milliseconds(0), .Timeout = std::chrono::seconds(0)};
    window.UseSettings(settings);
    window.show();
    QTimer::singleShot(100, &window, [&] {
        window.btnStart->click();
        const bool keyed = KeyStates(device) == std::vector<int>{0, 1};
        if (::write(ready, keyed ? "keyed\n" : "not keyed\n", keyed ? 6 : 10) < 0) std::_Exit(3);
    });
    QApplication::exec();
    std::_Exit(4);  // the loop must not end by itself
}

}  // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / ("tonkarel-lost-display-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path device = folder / "hidraw";
    std::ofstream(device).close();

    // Xvfb picks a free display itself and names it on a pipe once it listens.
    int displayPipe[2];
    if (::pipe(displayPipe) != 0) return 2;
    const pid_t xvfb = ::fork();
    if (xvfb == 0) {
        ::close(displayPipe[0]);
        const std::string fd = std::to_string(displayPipe[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(displayPipe[1]);
    const std::string number = ReadLine(displayPipe[0], 20s);
    ::close(displayPipe[0]);
    if (number.empty()) {
        std::printf("FAIL: Xvfb (package xvfb) did not start\n");
        ::kill(xvfb, SIGKILL);
        ::waitpid(xvfb, nullptr, 0);
        return 1;
    }
    const std::string display = ":" + number.substr(0, number.find('\n'));

    int ready[2];
    if (::pipe(ready) != 0) return 2;
    const pid_t window = ::fork();
    if (window == 0) {
        ::close(ready[0]);
        RunKeyedWindow(display, device, ready[1]);
    }
    ::close(ready[1]);
    const std::string keyed = ReadLine(ready[0], 30s);
    ::close(ready[0]);
    Check(keyed == "keyed\n", "the window keyed after Start (" + keyed + ")");

    // The X server goes away under the keyed window.
    ::kill(xvfb, SIGKILL);
    ::waitpid(xvfb, nullptr, 0);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 300 && ended == 0; ++i) {
        ended = ::waitpid(window, &status, WNOHANG);
        if (ended == 0) std::this_thread::sleep_for(100ms);
    }
    if (ended == 0) {
        ::kill(window, SIGKILL);
        ::waitpid(window, &status, 0);
    }
    Check(ended == window, "the window ended after its X server went away");
    Check(WIFEXITED(status) && WEXITSTATUS(status) == 1, "Qt ended it with status 1");
    Check(KeyStates(device) == std::vector<int>{0, 1, 0}, "the key came up on the way out");
    fs::remove_all(folder);
    return failures == 0 ? 0 : 1;
}
