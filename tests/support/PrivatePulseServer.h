#pragma once
// A sound server of the test's own, so that tests of the sound-server path never reach the
// machine's real output: PulseAudio, or PipeWire with wireplumber and its PulseAudio server
// (pipewire-pulse) on a session bus of its own. It runs under a private XDG_RUNTIME_DIR, HOME and
// configuration in a temporary directory, reads none of the system's settings for devices, and has
// null sinks: sinks paced by the clock, as a sound card would be, whose monitors can be recorded.
// Works as root. The server is stopped and its directory removed when this object goes.
//
//   TPrivatePulseServer server;                 // sink "transmitter", description "Transmitter"
//   ASSERT_TRUE(server.Running()) << server.Problem();
//   server.UseForThisProcess();                 // PULSE_SERVER for this process and its children
//   TMonitorRecording heard = server.Record();  // parec on the sink's monitor
//   ... play to the server's default sink, or --device Transmitter ...
//   const std::vector<std::uint8_t> bytes = heard.Stop();
//   server.Kill();                              // the server goes away under a playing stream
//
// Which server: TONKAREL_TEST_SOUND_SERVER names it for the whole test program (ctest runs the
// sound tests once per server), else a TSoundServerKind given. The sinks run at the program's own
// rate (22025 frames per second; PipeWire's graph runs at it too), so what is played reaches the
// monitor byte for byte, with no resampling.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tonkarel::test {

enum class TSoundServerKind {
    PulseAudio,           // a null sink as real sinks are: it rewinds
    PulseAudioNoRewinds,  // norewinds=1: its monitor never carries sound taken back
    PipeWire,             // pipewire, wireplumber and pipewire-pulse
};

// The kind TONKAREL_TEST_SOUND_SERVER names ("pulseaudio", "pulseaudio-norewinds", "pipewire");
// PulseAudio without rewinds when it is not set. An unknown name throws std::invalid_argument.
TSoundServerKind TestSoundServerKind();
// "pulseaudio", ..., as the variable takes it.
const char* SoundServerKindName(TSoundServerKind kind);

struct TNullSink {
    std::string Name = "transmitter";
    std::string Description = "Transmitter";
};

// Recording of a sink's monitor through parec, raw samples in the sink's format.
class TMonitorRecording {
public:
    TMonitorRecording() = default;
    TMonitorRecording(TMonitorRecording&& other) noexcept;
    TMonitorRecording& operator=(TMonitorRecording&& other) noexcept;
    ~TMonitorRecording();

    bool Running() const { return pid_ > 0; }
    // Ends the recording (150 ms on, for the last sound to arrive) and returns what it heard.
    std::vector<std::uint8_t> Stop();

private:
    friend class TPrivatePulseServer;
    pid_t pid_ = -1;
    std::filesystem::path file_;
};

class TPrivatePulseServer {
public:
    // Starts the server with these null sinks, the first as the default sink, and waits until it
    // answers (a few seconds at most).
    explicit TPrivatePulseServer(std::vector<TNullSink> sinks = {TNullSink{}},
                                 TSoundServerKind kind = TestSoundServerKind());
    ~TPrivatePulseServer();
    TPrivatePulseServer(const TPrivatePulseServer&) = delete;
    TPrivatePulseServer& operator=(const TPrivatePulseServer&) = delete;

    bool Running() const { return pid_ > 0; }
    TSoundServerKind Kind() const { return kind_; }
    // Why it is not running: what the server said.
    std::string Problem() const;

    // "unix:/.../native", what PULSE_SERVER takes.
    std::string Address() const;
    // Points this process (and the programs it starts later) at this server.
    void UseForThisProcess() const;

    // Records the monitor of the named sink (the first one by default) until Stop.
    TMonitorRecording Record(const std::string& sink = {}) const;

    // Ends the server at once (SIGKILL), as a crash would.
    void Kill();
    // Starts it again after Kill, on the same address, with its sinks.
    bool Restart();
    // Stops the server the program talks to (SIGSTOP), as a server that hangs; Thaw lets it go on.
    void Freeze();
    void Thaw();

    // Runs pactl on this server to its end (a few seconds at most); true when it succeeds.
    bool Pactl(const std::vector<std::string>& arguments) const;
    // What pactl prints, empty when it fails.
    std::string PactlOutput(const std::vector<std::string>& arguments) const;
    // Removes the named null sink, as unplugging a card would.
    bool RemoveSink(const std::string& name) const;

    const std::filesystem::path& Directory() const { return directory_; }

private:
    bool Start();
    bool StartPulseAudio();
    bool StartPipeWire();
    bool StartPipeWirePulse();
    void WriteConfiguration() const;
    std::vector<std::string> Environment() const;
    bool WaitUntilAnswering(pid_t pid, const std::filesystem::path& socketPath);

    std::filesystem::path directory_;
    std::vector<TNullSink> sinks_;
    TSoundServerKind kind_;
    std::vector<pid_t> helpers_;  // PipeWire's: the session bus, pipewire and wireplumber, in order
    pid_t pid_ = -1;              // the server the program talks to
};

// Points this process at a sound server that does not exist, so libpulse finds none (and starts
// none): the program then falls back to ALSA, which a TPrivateAlsaConfig keeps private.
void UseNoSoundServer();

}  // namespace tonkarel::test
