#pragma once
// What play tells someone watching: before it starts, one line on what it plays, in which format,
// to which device (standard error a terminal, or -v), as aplay does; with -v, a line as each call
// goes on air and once it has been sent.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "signal/PlayedTimeline.h"

namespace tonkarel::cli {

struct TPlayAnnouncement {
    std::vector<std::string> Calls;     // from the arguments, in order
    bool ReadsInput = true;             // more calls come from standard input
    bool HoldQueue = false;             // only the idle pattern is sent
    std::optional<std::string> Device;  // what it is, as onair::ChooseOutput describes it; none: the default output
    std::uint32_t FrameRate = 0;
};

// "playing 123456, 112233, then the calls of standard input, unsigned 8-bit mono at 22025 Hz, to
// the default output" (or "to Transmitter (pulse:transmitter)")
std::string PlayAnnouncementText(const TPlayAnnouncement& announcement);

// "on air 123456" as the call's first buffer starts playing, "sent 123456" once its last sample has.
std::string HeardLine(const signal::TTimelineEvent& event);

}  // namespace tonkarel::cli
