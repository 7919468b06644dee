#pragma once
// A PulseAudio server of the test's own, so that tests of the sound-server path never reach the
// machine's real output. It runs under a private XDG_RUNTIME_DIR, HOME and PULSE_RUNTIME_PATH in a
// temporary directory, reads none of the system's configuration (-n), and has one null sink: a
// sink paced by the clock, as a sound card would be, whose monitor can be recorded. Works as root.
// The server is stopped and its directory removed when this object goes.
//
//   TPrivatePulseServer server;                 // sink "transmitter", description "Transmitter"
//   ASSERT_TRUE(server.Running()) << server.Problem();
//   server.UseForThisProcess();                 // PULSE_SERVER for this process and its children
//   TMonitorRecording heard = server.Record();  // parec on the sink's monitor
//   ... play to the server's default sink, or --device Transmitter ...
//   const std::vector<std::uint8_t> bytes = heard.Stop();
//   server.Kill();                              // the server goes away under a playing stream
//
// The sink runs at the program's own format (unsigned 8-bit mono at 22025 frames per second) and
// does not rewind, so what is played reaches the monitor byte for byte: no resampling, and no
// sound rendered ahead and taken back again.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tonkarel::test {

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
    explicit TPrivatePulseServer(std::vector<TNullSink> sinks = {TNullSink{}});
    ~TPrivatePulseServer();
    TPrivatePulseServer(const TPrivatePulseServer&) = delete;
    TPrivatePulseServer& operator=(const TPrivatePulseServer&) = delete;

    bool Running() const { return pid_ > 0; }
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
    // Starts it again after Kill, on the same address.
    bool Restart();

    const std::filesystem::path& Directory() const { return directory_; }

private:
    bool Start();

    std::filesystem::path directory_;
    std::vector<TNullSink> sinks_;
    pid_t pid_ = -1;
};

// Points this process at a sound server that does not exist, so libpulse finds none (and starts
// none): the program then falls back to ALSA, which a TPrivateAlsaConfig keeps private.
void UseNoSoundServer();

}  // namespace tonkarel::test
