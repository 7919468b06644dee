/*
 * Turns what play is about to send, and later each timeline event, into a single line of text. The
 * functions build strings and return them without a line end; printing is left to the caller.
 */
#include "cli/PlayAnnouncement.h"

#include <cstddef>

namespace tonkarel::cli {
namespace {

// More calls than this are counted rather than listed, so that the line stays one line.
constexpr std::size_t CallsListed = 3;

std::string WhatIsPlayed(const TPlayAnnouncement& announcement) {
    const std::vector<std::string>& calls = announcement.Calls;
    if (announcement.HoldQueue) return "the idle pattern, the queue held back";
    std::string text;
    // Four calls A, B, C, D give "4 calls (A, B, C, ...)", while three give the plain list "A, B,
    // C".
    if (calls.size() > CallsListed) text = std::to_string(calls.size()) + " calls (";
    for (std::size_t i = 0; i < calls.size() && i < CallsListed; ++i) text += (i == 0 ? "" : ", ") + calls[i];
    if (calls.size() > CallsListed) text += ", ...)";
    // Empty text here means that no calls were given, so the phrase for standard input needs no
    // "then" before it.
    if (announcement.ReadsInput)
        text += text.empty() ? "the calls of standard input" : ", then the calls of standard input";
    return text.empty() ? "the idle pattern" : text;
}

}  // namespace

std::string PlayAnnouncementText(const TPlayAnnouncement& announcement) {
    const std::string device = announcement.Device ? *announcement.Device : "the default output";
    return "playing " + WhatIsPlayed(announcement) + ", unsigned 8-bit mono at " +
           std::to_string(announcement.FrameRate) + " Hz, to " + device;
}

std::string HeardLine(const signal::TTimelineEvent& event) {
    return (event.Step == signal::TTimelineStep::OnAir ? "on air " : "sent ") + event.Entry.Label;
}

}  // namespace tonkarel::cli
