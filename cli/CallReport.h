#pragma once
// How decode prints what it heard: one line per call, "12.345 123456" (seconds from the start of
// the input, or the wall clock when listening live), or one JSON object per line. Each line is
// written whole and flushed, so a reader of a pipe never sees half a call.

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "receiver/DecodedCall.h"

namespace tonkarel::cli {

struct TReportStyle {
    bool Json = false;
    // A call heard again, with no other call between and within FoldSeconds of its last hearing,
    // is not printed again.
    bool Once = false;
    // When set, times are given as the wall clock: the stream's start is this moment.
    std::optional<std::chrono::system_clock::time_point> LiveStart;
};

// Repeats closer together than this are one sending: play --repeat and the window's idle between.
inline constexpr double FoldSeconds = 10.0;

class TCallReport {
public:
    TCallReport(std::ostream& out, TReportStyle style) : Out(out), Style(style) {}
    void Heard(const receiver::TDecodedCall& call);
    // Live: a better reading of the wall-clock moment of the stream's start (see TReportStyle).
    void SetLiveStart(std::chrono::system_clock::time_point start) { Style.LiveStart = start; }

private:
    std::string Time(double streamSeconds) const;

    std::ostream& Out;
    TReportStyle Style;
    std::string LastNumber;
    double LastSeconds = 0.0;
};

}  // namespace tonkarel::cli
