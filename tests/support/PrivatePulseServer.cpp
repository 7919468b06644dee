/*
 * Runs a sound server as child processes inside a fresh temporary directory and drives it with
 * pactl and parec. The constructor makes the directory, writes the configuration and starts the
 * kind asked for; the start functions leave the process clients talk to in `pid_`, where -1 means
 * there is none. Waiting is done by polling with a deadline, and a failed start shows in Running()
 * and Problem() instead of an exception. The socket path depends only on the directory and the
 * kind, so a server ended by Kill comes back from Restart at the same address. Recordings write
 * into the same directory, so they have to be stopped before the server object goes.
 */
#include "support/PrivatePulseServer.h"

#include "support/PrivatePulseServerProcesses.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace tonkarel::test {
namespace fs = std::filesystem;
namespace {

// Holds for each wait on its own, not for a whole start: PipeWire waits in turn for the bus, the
// graph, pipewire-pulse and its sinks, up to 10 s each.
constexpr auto StartTimeout = std::chrono::seconds(10);
constexpr auto StopTimeout = std::chrono::seconds(5);
constexpr auto PactlTimeout = std::chrono::seconds(5);
constexpr const char* KindVariable = "TONKAREL_TEST_SOUND_SERVER";

// One table serves both directions, name to kind and kind to name, so a new kind needs a row here
// to be selectable and to have a name.
struct TKindName {
    TSoundServerKind Kind;
    const char* Name;
};
constexpr TKindName KindNames[] = {
    {TSoundServerKind::PulseAudio, "pulseaudio"},
    {TSoundServerKind::PulseAudioNoRewinds, "pulseaudio-norewinds"},
    {TSoundServerKind::PipeWire, "pipewire"},
};

// PipeWire's graph at the program's rate, so that nothing is resampled on the way to the monitor.
constexpr const char* PipeWireSettings = R"(context.properties = {
    default.clock.rate = 22025
    default.clock.allowed-rates = [ 22025 ]
}
)";
// wireplumber looks for no devices of the machine: only the test's null sinks are there.
constexpr const char* WirePlumberMainSettings =
    "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n";
constexpr const char* WirePlumberBluetoothSettings = "bluez_monitor.enabled = false\n";

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// mkdtemp replaces the XXXXXX in place, hence the writable string, and creates the directory for
// this user only.
fs::path NewDirectory() {
    std::string pattern = (fs::temp_directory_path() / "tonkarel-pulse-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    return pattern;
}

}  // namespace

// The source is left with pid -1, so its destructor does not end the parec process that now
// belongs to this object.
TMonitorRecording::TMonitorRecording(TMonitorRecording&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), file_(std::move(other.file_)) {}

// A recording already held here is ended first and its bytes are dropped; otherwise its parec
// would run on with nobody holding its pid.
TMonitorRecording& TMonitorRecording::operator=(TMonitorRecording&& other) noexcept {
    if (this != &other) {
        Stop();
        pid_ = std::exchange(other.pid_, -1);
        file_ = std::move(other.file_);
    }
    return *this;
}

TMonitorRecording::~TMonitorRecording() { Stop(); }

// The pid is given up before the process is ended, so a second call, or the destructor after Stop,
// returns at once with nothing. The file is read only after parec has been ended, so that what it
// still had to write is included.
std::vector<std::uint8_t> TMonitorRecording::Stop() {
    if (pid_ <= 0) return {};
    // What the sink played last is still on its way to the file.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EndProcess(std::exchange(pid_, -1), SIGTERM, StopTimeout);
    std::ifstream in(file_, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TSoundServerKind TestSoundServerKind() {
    const char* named = std::getenv(KindVariable);
    // A variable that is set but empty counts as not set.
    if (named == nullptr || *named == '\0') return TSoundServerKind::PulseAudioNoRewinds;
    for (const TKindName& row : KindNames)
        if (std::string_view(named) == row.Name) return row.Kind;
    throw std::invalid_argument(std::string(KindVariable) + " names no sound server: " + named);
}

const char* SoundServerKindName(TSoundServerKind kind) {
    for (const TKindName& row : KindNames)
        if (row.Kind == kind) return row.Name;
    return "?";
}

// A server that does not start does not throw here, so a test has to check Running(). `sinks` must
// hold at least one entry, because front() is taken as the default sink and as the default source
// in Record.
TPrivatePulseServer::TPrivatePulseServer(std::vector<TNullSink> sinks, TSoundServerKind kind)
    : directory_(NewDirectory()), sinks_(std::move(sinks)), kind_(kind) {
    fs::create_directories(directory_ / "run");
    fs::create_directories(directory_ / "home");
    // Nobody else may enter the runtime directory; the PulseAudio socket in it accepts clients
    // without authentication and relies on this.
    fs::permissions(directory_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    WriteConfiguration();
    Start();
}

TPrivatePulseServer::~TPrivatePulseServer() {
    // A process stopped by Freeze would not act on SIGTERM until it is continued.
    Thaw();
    EndProcess(std::exchange(pid_, -1), SIGTERM, StopTimeout);
    // Last started, first ended: wireplumber, then pipewire, then the bus they use.
    for (auto helper = helpers_.rbegin(); helper != helpers_.rend(); ++helper)
        EndProcess(*helper, SIGTERM, StopTimeout);
    // With an error code a failed removal does not throw out of the destructor.
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
}

// These values have to agree with the rest of the class: XDG_CONFIG_HOME is where
// WriteConfiguration puts its files, and the bus address is the one StartPipeWire gives to
// dbus-daemon. PULSE_SERVER is overridden because UseForThisProcess may have set it in this
// process.
std::vector<std::string> TPrivatePulseServer::Environment() const {
    const fs::path home = directory_ / "home";
    return EnvironmentWith({
        {"HOME", home.string()},
        {"XDG_RUNTIME_DIR", (directory_ / "run").string()},
        {"PULSE_RUNTIME_PATH", kind_ == TSoundServerKind::PipeWire ? "" : (directory_ / "run" / "pulse").string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_STATE_HOME", (home / ".local" / "state").string()},
        {"XDG_DATA_HOME", (home / ".local" / "share").string()},
        {"PULSE_SERVER", ""},
        {"PIPEWIRE_REMOTE", ""},
        {"PIPEWIRE_RUNTIME_DIR", ""},
        {"DBUS_SESSION_BUS_ADDRESS",
         kind_ == TSoundServerKind::PipeWire ? "unix:path=" + (directory_ / "run" / "bus").string() : ""},
        {"DISPLAY", ""},
        {"WAYLAND_DISPLAY", ""},
    });
}

void TPrivatePulseServer::WriteConfiguration() const {
    // PulseAudio needs no files, as it gets all its settings on the command line.
    if (kind_ != TSoundServerKind::PipeWire) return;
    const fs::path config = directory_ / "home" / ".config";
    WriteFile(config / "pipewire" / "pipewire.conf.d" / "tonkarel-tests.conf", PipeWireSettings);
    WriteFile(config / "wireplumber" / "main.lua.d" / "51-tonkarel-tests.lua", WirePlumberMainSettings);
    WriteFile(config / "wireplumber" / "bluetooth.lua.d" / "51-tonkarel-tests.lua", WirePlumberBluetoothSettings);
}

bool TPrivatePulseServer::Start() { return kind_ == TSoundServerKind::PipeWire ? StartPipeWire() : StartPulseAudio(); }

// Returns false as soon as the process has ended, so a missing or failing program does not cost
// the whole timeout. On failure the process is left as it is; ending it is up to the caller.
bool TPrivatePulseServer::WaitUntilAnswering(pid_t pid, const fs::path& socketPath) {
    const auto giveUp = std::chrono::steady_clock::now() + StartTimeout;
    while (pid > 0 && !Answers(socketPath)) {
        if (Ended(pid) || std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pid > 0;
}

bool TPrivatePulseServer::StartPulseAudio() {
    const fs::path socketPath = directory_ / "run" / "native";
    std::vector<std::string> arguments{"pulseaudio",          "--daemonize=no",     "-n",
                                       "--exit-idle-time=-1", "--disallow-exit",    "--use-pid-file=no",
                                       "--realtime=no",       "--high-priority=no", "--log-target=stderr",
                                       "--log-level=warning"};
    // The sinks first, so that a server that answers has them. A sink without rewinds carries on
    // its monitor exactly what it played; one with rewinds, as real sinks are, shows there what it
    // rendered ahead and took back, and may miss the start of a stream on an idle sink.
    const std::string rewinds = kind_ == TSoundServerKind::PulseAudioNoRewinds ? " norewinds=1" : "";
    // Format, rate and channels are the ones Record asks parec for, so nothing is converted on the
    // way.
    for (const TNullSink& sink : sinks_)
        arguments.push_back("--load=module-null-sink sink_name=" + sink.Name +
                            " sink_properties=\"device.description='" + sink.Description + "'\"" +
                            " format=u8 rate=22025 channels=1" + rewinds);
    // The socket sits in a directory only this user may enter, so no cookie is needed.
    arguments.push_back("--load=module-native-protocol-unix auth-anonymous=1 socket=" + socketPath.string());
    pid_ = Spawn(arguments, Environment(), directory_ / "pulseaudio.out", directory_ / "pulseaudio.log");
    // A server that runs but does not answer is ended as well, which sets `pid_` to -1 and makes
    // Running() false.
    if (!WaitUntilAnswering(pid_, socketPath)) EndProcess(std::exchange(pid_, -1), SIGKILL, StopTimeout);
    return Running();
}

bool TPrivatePulseServer::StartPipeWire() {
    const fs::path run = directory_ / "run";
    const fs::path log = directory_ / "pipewire.log";
    const std::vector<std::string> environment = Environment();
    // The session bus, then the graph, then its session manager, each once the one before answers.
    const pid_t bus =
        Spawn({"dbus-daemon", "--session", "--address=unix:path=" + (run / "bus").string(), "--nofork", "--nopidfile"},
              environment, "/dev/null", log);
    // Kept before the wait, so that the destructor ends the process even if it never answers. An
    // early return leaves `pid_` at -1.
    helpers_.push_back(bus);
    if (!WaitUntilAnswering(bus, run / "bus")) return false;
    const pid_t graph = Spawn({"pipewire"}, environment, "/dev/null", log);
    helpers_.push_back(graph);
    if (!WaitUntilAnswering(graph, run / "pipewire-0")) return false;
    // There is no socket to wait for here; StartPipeWirePulse finds out that wireplumber works
    // when the default sink shows.
    helpers_.push_back(Spawn({"wireplumber"}, environment, "/dev/null", log));
    return StartPipeWirePulse();
}

bool TPrivatePulseServer::StartPipeWirePulse() {
    const fs::path socketPath = directory_ / "run" / "pulse" / "native";
    pid_ = Spawn({"pipewire-pulse"}, Environment(), "/dev/null", directory_ / "pipewire.log");
    bool ready = WaitUntilAnswering(pid_, socketPath);
    // One deadline for making the sinks, setting the default and seeing it take effect. It is
    // checked between pactl runs, and a run may itself take 5 s, so one begun at 9.9 s can end
    // near 14.9 s. Once `ready` is false the remaining steps do nothing.
    const auto giveUp = std::chrono::steady_clock::now() + StartTimeout;
    // Tried again while the server is still getting ready (it may refuse a module at first).
    const auto untilDone = [&](const std::vector<std::string>& arguments) {
        while (ready && !Pactl(arguments)) {
            ready = std::chrono::steady_clock::now() < giveUp;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    // The sinks belong to pipewire-pulse, so they are made again after a restart.
    for (const TNullSink& sink : sinks_) {
        untilDone({"load-module", "module-null-sink", "sink_name=" + sink.Name,
                   "sink_properties={ device.description=\"" + sink.Description + "\" }", "format=u8", "rate=22025",
                   "channels=1"});
    }
    untilDone({"set-default-sink", sinks_.front().Name});
    // The default is set by wireplumber: once it shows, the session manager links streams too.
    while (ready && PactlOutput({"get-default-sink"}) != sinks_.front().Name + "\n") {
        ready = std::chrono::steady_clock::now() < giveUp;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ready) EndProcess(std::exchange(pid_, -1), SIGKILL, StopTimeout);
    return Running();
}

bool TPrivatePulseServer::Pactl(const std::vector<std::string>& arguments) const {
    // The server is named explicitly, since Environment() does not carry its address.
    std::vector<std::string> command{"pactl", "--server=" + Address()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunToEnd(command, Environment(), directory_ / "pactl.log", PactlTimeout);
}

std::string TPrivatePulseServer::PactlOutput(const std::vector<std::string>& arguments) const {
    // Counted over all servers in the process, so each call gets an output file of its own.
    static int count = 0;
    const fs::path out = directory_ / ("pactl-" + std::to_string(++count) + ".out");
    std::vector<std::string> command{"pactl", "--server=" + Address()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const bool done = RunToEnd(command, Environment(), directory_ / "pactl.log", PactlTimeout, out);
    std::string text = done ? ReadText(out) : std::string();
    std::error_code ignored;
    fs::remove(out, ignored);
    return text;
}

bool TPrivatePulseServer::RemoveSink(const std::string& name) const {
    // "Name: NAME" is followed, a few lines on, by "Owner Module: N".
    std::istringstream sinks(PactlOutput({"list", "sinks"}));
    std::string line;
    bool inSink = false;
    while (std::getline(sinks, line)) {
        // For a blank line find_first_not_of gives npos; the min turns that into the line's
        // length, so substr yields an empty string instead of throwing.
        const std::string trimmed = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
        // Each "Name: " line decides anew, so the module number of another sink is not taken. For
        // the sink wanted, "Owner Module: 7" leads to `unload-module 7`. `sinks_` keeps the entry,
        // so a Restart makes the sink again.
        if (trimmed.starts_with("Name: ")) inSink = trimmed == "Name: " + name;
        if (inSink && trimmed.starts_with("Owner Module: "))
            return Pactl({"unload-module", trimmed.substr(std::string("Owner Module: ").size())});
    }
    return false;
}

// The process keeps its sockets open, so clients see silence and no disconnect, and Running()
// stays true. The check on the pid matters: kill with -1 would signal every process this user may
// signal.
void TPrivatePulseServer::Freeze() {
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

// Has no effect on a server that is not stopped, so Kill and the destructor call it without
// asking.
void TPrivatePulseServer::Thaw() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}

std::string TPrivatePulseServer::Problem() const {
    if (Running()) return {};
    // The pactl log is added because making the sinks may be the step that failed.
    if (kind_ == TSoundServerKind::PipeWire)
        return "pipewire, wireplumber or pipewire-pulse did not start (scripts/deps installs them):\n" +
               ReadText(directory_ / "pipewire.log") + ReadText(directory_ / "pactl.log");
    return "pulseaudio did not start (is it installed? scripts/deps installs it):\n" +
           ReadText(directory_ / "pulseaudio.log");
}

// Must match the socket paths the start functions wait on: for PulseAudio the path given to its
// protocol module, for PipeWire the one pipewire-pulse uses below XDG_RUNTIME_DIR.
std::string TPrivatePulseServer::Address() const {
    const fs::path run = directory_ / "run";
    return "unix:" + (kind_ == TSoundServerKind::PipeWire ? run / "pulse" / "native" : run / "native").string();
}

// The variable stays set after this object is gone, until something else replaces it.
void TPrivatePulseServer::UseForThisProcess() const { ::setenv("PULSE_SERVER", Address().c_str(), 1); }

TMonitorRecording TPrivatePulseServer::Record(const std::string& sink) const {
    TMonitorRecording recording;
    static int count = 0;
    recording.file_ = directory_ / ("monitor-" + std::to_string(++count) + ".raw");
    const std::string source = (sink.empty() ? sinks_.front().Name : sink) + ".monitor";
    const std::vector<std::string> environment = EnvironmentWith({{"PULSE_SERVER", Address()}});
    const fs::path log = directory_ / ("monitor-" + std::to_string(count) + ".log");
    // `--verbose` makes parec report the connection that the loop below looks for in its log. The
    // low latency keeps the sound still under way well within the 150 ms that Stop waits.
    recording.pid_ = Spawn({"parec", "--verbose", "--device=" + source, "--format=u8", "--rate=22025", "--channels=1",
                            "--raw", "--latency-msec=10"},
                           environment, recording.file_, log);
    // Recording from the moment parec says its stream is connected (an idle sink's monitor may
    // carry nothing at all until something plays).
    const auto giveUp = std::chrono::steady_clock::now() + StartTimeout;
    // If the message does not come in time, the recording is returned all the same.
    while (recording.pid_ > 0 && ReadText(log).find("Connected to device") == std::string::npos &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return recording;
}

// Ends only the server clients talk to; PipeWire's helpers run on, which is why Restart needs to
// start just pipewire-pulse again.
void TPrivatePulseServer::Kill() {
    Thaw();
    EndProcess(std::exchange(pid_, -1), SIGKILL, StopTimeout);
}

bool TPrivatePulseServer::Restart() {
    // A frozen server counts as running, so this does not thaw or replace it.
    if (Running()) return true;
    return kind_ == TSoundServerKind::PipeWire ? StartPipeWirePulse() : StartPulseAudio();
}

// An address that leads nowhere is used because, with the variable unset, libpulse would look for
// the user's own server.
void UseNoSoundServer() { ::setenv("PULSE_SERVER", "unix:/nonexistent/tonkarel-tests-use-no-sound-server", 1); }

}  // namespace tonkarel::test
