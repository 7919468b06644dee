#pragma once
// A scratch HOME for the programs a test starts (their settings file lives there, none of the
// machine's), and a sound server of the test's own that they play to: a PulseAudio null sink, paced
// by its clock as a sound card would be, so that nothing reaches the machine's speakers. Both are
// set for this process and so for every program the test starts from now on.

#include <filesystem>

#include "RunProgram.h"
#include "support/PrivatePulseServer.h"

namespace tonkarel::cli::test {

class TSoundServerHome {
public:
    // Throws std::runtime_error when the server does not come up.
    TSoundServerHome();
    // Programs started afterwards find no sound server at all.
    ~TSoundServerHome();
    TSoundServerHome(const TSoundServerHome&) = delete;
    TSoundServerHome& operator=(const TSoundServerHome&) = delete;

    const std::filesystem::path& Home() const { return home_.Path(); }
    const tonkarel::test::TPrivatePulseServer& Server() const { return server_; }

private:
    TScratchDirectory home_;
    tonkarel::test::TPrivatePulseServer server_;
};

}  // namespace tonkarel::cli::test
