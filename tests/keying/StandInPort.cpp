/*
 * Opens a pseudo-terminal pair and puts its device name, log path and preload library in the
 * environment, where child programs inherit them. An old log is removed first, so later reads see
 * only what was logged since. The log is parsed anew at each query, and nothing is cached.
 */
#include "StandInPort.h"

#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tonkarel::keying::test {

TStandInPort::TStandInPort(const std::filesystem::path& log) : log_(log) {
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("no pseudo-terminal");
    device_ = ::ttyname(slave_);
    std::filesystem::remove(log_);
    ::setenv("TONKAREL_TEST_MODEM_PORT", device_.c_str(), 1);
    ::setenv("TONKAREL_TEST_MODEM_LOG", log_.c_str(), 1);
    ::setenv("LD_PRELOAD", TONKAREL_MODEM_STANDIN_PATH, 1);
    // A sanitized program wants its runtime first among the libraries; the stand-in is loaded before it.
    if (const char* options = std::getenv("ASAN_OPTIONS")) asanOptions_ = options;
    // Existing options are kept and joined with a colon: "a=1" becomes
    // "a=1:verify_asan_link_order=0". Unset or empty ones give no leading colon.
    const std::string options = asanOptions_.value_or("");
    ::setenv("ASAN_OPTIONS", (options + (options.empty() ? "" : ":") + "verify_asan_link_order=0").c_str(), 1);
}

TStandInPort::~TStandInPort() {
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("TONKAREL_TEST_MODEM_PORT");
    ::unsetenv("TONKAREL_TEST_MODEM_LOG");
    // A variable that was set but empty is put back as empty; one that was unset is unset again.
    if (asanOptions_)
        ::setenv("ASAN_OPTIONS", asanOptions_->c_str(), 1);
    else
        ::unsetenv("ASAN_OPTIONS");
    ::close(slave_);
    ::close(master_);
}

std::vector<TStandInPort::TChange> TStandInPort::Changes(const std::filesystem::path& log) {
    std::vector<TChange> changes;
    std::ifstream in(log);
    TChange change{};
    int rts = 0, dtr = 0;
    // A missing log gives an empty list, and a last record lacking a field is dropped.
    while (in >> change.AtMs >> rts >> dtr) {
        change.Rts = rts != 0;
        change.Dtr = dtr != 0;
        changes.push_back(change);
    }
    return changes;
}

std::optional<bool> TStandInPort::Rts() const {
    const std::vector<TChange> changes = Changes();
    if (changes.empty()) return std::nullopt;
    return changes.back().Rts;
}

long long TStandInPort::NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole milliseconds, rounded down: 12 s and 345678901 ns give 12345.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace tonkarel::keying::test
