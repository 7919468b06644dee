#pragma once
// A PulseAudio daemon of the test's own with a null sink as its only output, and ALSA's default
// device pointed at it, so that a program under test streams in real time (the sink's clock paces
// it, as a sound card would) without a sound reaching the machine's speakers. It lives under a
// scratch HOME and XDG_RUNTIME_DIR, which it sets for this process and so for every program the
// test starts; -n keeps the system's configuration, and with it every real card, out.

#include <filesystem>
#include <memory>

#include "RunProgram.h"

namespace tonkarel::cli::test {

class TPrivateSoundServer {
public:
    // Throws std::runtime_error when the daemon does not come up.
    TPrivateSoundServer();
    ~TPrivateSoundServer();
    TPrivateSoundServer(const TPrivateSoundServer&) = delete;
    TPrivateSoundServer& operator=(const TPrivateSoundServer&) = delete;

    const std::filesystem::path& Home() const { return home_.Path(); }

private:
    TScratchDirectory home_;
    std::unique_ptr<TRunningProgram> daemon_;
};

// A TCP port on the loopback address that nothing listened on a moment ago.
int FreeLoopbackPort();

}  // namespace tonkarel::cli::test
