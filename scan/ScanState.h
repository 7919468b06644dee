#pragma once
// Where a scan stopped, kept between runs so that `scan --resume` goes on from there:
// $XDG_STATE_HOME/tonkarel/scan.state (~/.local/state/tonkarel/scan.state without it). One scan is
// kept at a time. The file is a few `key = value` lines: the range (from, to, step, repeat) and
// how many of its sends were completely on air (sent). It is replaced whole at every change, so a
// stop at any moment, even a kill, leaves the old position or the new one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "scan/ScanRange.h"

namespace tonkarel::scan {

struct TScanPosition {
    TScanRange Range;
    std::uint64_t Sent = 0;  // sends completely on air, from the range's first on

    bool operator==(const TScanPosition&) const = default;
};

// The state file's place, from the environment; empty when no home folder is known.
std::filesystem::path ScanStatePath();

// The file's text for a position, and the position read back from such a text: nothing when the
// text is not one (a key missing, twice or unknown, a number out of range, more sent than the
// range holds), with the reason.
std::string ScanStateText(const TScanPosition& position);
struct TReadPosition {
    std::optional<TScanPosition> Position;
    std::string Problem;
};
TReadPosition ParseScanState(const std::string& text);

class TScanState {
public:
    explicit TScanState(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& File() const { return file_; }
    // The position kept, nothing when there is no file; the problem instead, naming the file,
    // for a file that cannot be read or is not a scan's position.
    struct TLoaded {
        std::optional<TScanPosition> Position;
        std::optional<std::string> Problem;
    };
    TLoaded Load() const;
    // Returns the problem, naming the file.
    std::optional<std::string> Save(const TScanPosition& position) const;
    // The scan is over: nothing is kept. Returns the problem.
    std::optional<std::string> Remove() const;

private:
    std::filesystem::path file_;
};

}  // namespace tonkarel::scan
