/*
 * Redirects this process's environment, which child programs inherit, to the scratch home and
 * private sound server.
 */
#include "SoundServerHome.h"

#include <cstdlib>
#include <stdexcept>

namespace tonkarel::cli::test {

TSoundServerHome::TSoundServerHome() {
    if (!server_.Running()) throw std::runtime_error(server_.Problem());
    ::setenv("HOME", home_.Path().c_str(), 1);
    // Left set, these would override the directories programs otherwise derive from HOME.
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"}) ::unsetenv(variable);
    server_.UseForThisProcess();
}

TSoundServerHome::~TSoundServerHome() { tonkarel::test::UseNoSoundServer(); }

}  // namespace tonkarel::cli::test
