#pragma once
// A serial port for the tests: a pseudo-terminal whose modem lines the LD_PRELOAD stand-in
// (ModemLineStandIn.cpp) answers and logs. Made, it sets the stand-in's variables and LD_PRELOAD
// in this process's environment, so that the programs a test starts afterwards use it; gone, it
// takes them away again.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tonkarel::keying::test {

class TStandInPort {
public:
    explicit TStandInPort(const std::filesystem::path& log);
    ~TStandInPort();
    TStandInPort(const TStandInPort&) = delete;
    TStandInPort& operator=(const TStandInPort&) = delete;

    const std::string& Device() const { return device_; }

    struct TChange {
        long long AtMs;  // the monotonic clock
        bool Rts;
        bool Dtr;
    };
    // Every change of the lines so far, oldest first; of a port's log file.
    std::vector<TChange> Changes() const { return Changes(log_); }
    static std::vector<TChange> Changes(const std::filesystem::path& log);
    // Where RTS stands after the last change, or nothing when none was logged.
    std::optional<bool> Rts() const;

    // The monotonic clock of the log, now.
    static long long NowMs();

private:
    std::filesystem::path log_;
    int master_ = -1;
    int slave_ = -1;
    std::string device_;
    std::optional<std::string> asanOptions_;
};

}  // namespace tonkarel::keying::test
