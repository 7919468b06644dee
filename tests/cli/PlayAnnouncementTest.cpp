// The line play prints before it starts, for each way of being called.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/PlayAnnouncement.h"

namespace tonkarel::cli::test {
namespace {

// Compares the whole sentence, so wording, punctuation and order are all fixed by the rows.
TEST(PlayAnnouncement, SaysWhatIsPlayedInWhichFormatToWhichDevice) {
    struct TRow {
        TPlayAnnouncement Announcement;
        std::string Said;
    };
    // Shared by every row, as all of them use 22025 Hz; only the words before it and the device
    // after it vary.
    const std::string format = ", unsigned 8-bit mono at 22025 Hz, to ";
    // Up to two calls are listed in full here, while four become a count with the first three. A
    // held queue is announced as the idle pattern even though a call and standard input are given.
    // No device name means the default output.
    const std::vector<TRow> rows{
        {{{"123456", "112233"}, false, false, {}, 22025}, "playing 123456, 112233" + format + "the default output"},
        {{{"123456"}, true, false, {}, 22025},
         "playing 123456, then the calls of standard input" + format + "the default output"},
        {{{}, true, false, "ALSA device \"plughw:1,0\"", 22025},
         "playing the calls of standard input" + format + "ALSA device \"plughw:1,0\""},
        {{{"000001", "000002", "000003", "000004"}, false, false, "Transmitter (pulse:transmitter)", 22025},
         "playing 4 calls (000001, 000002, 000003, ...)" + format + "Transmitter (pulse:transmitter)"},
        {{{"123456"}, true, true, {}, 22025},
         "playing the idle pattern, the queue held back" + format + "the default output"},
        {{{}, false, false, {}, 22025}, "playing the idle pattern" + format + "the default output"},
    };
    for (const TRow& row : rows) EXPECT_EQ(PlayAnnouncementText(row.Announcement), row.Said);
}

}  // namespace
}  // namespace tonkarel::cli::test
