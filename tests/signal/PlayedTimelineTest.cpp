/*
 * Checks the record of which marked stretches of the sample stream are on air or done. Mark names
 * a stretch by its first and last position, BufferHanded extends the stream, and BufferPlayed
 * retires the oldest buffer still out; TakeEvents and NotDone report the result. The event cases
 * are short scripts that RunScript runs on a fresh timeline. The last tests let the buffer fill do
 * the marking and handing, and check the marks against groups computed separately.
 */
#include "signal/PlayedTimeline.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "SignalTestSupport.h"
#include "signal/BufferFill.h"

namespace tonkarel::signal {
namespace {

// Runs a script of steps on a fresh timeline and writes down what it reported:
//   "m A 5 24"  mark A from sample 5 to 24     "h 10"  hand a buffer of 10 samples
//   "p"         the oldest buffer out played    "t"     take the events
//   "n"         list what is not done
// Reports read "+A" (on air), "-A" (done), "[A B]" (not done), "!" (a play with nothing out).
std::string RunScript(const std::string& script) {
    TPlayedTimeline timeline;
    std::istringstream steps(script);
    std::string report;
    auto add = [&report](const std::string& text) { report += (report.empty() ? "" : " ") + text; };
    // Each step reads its own arguments from the same stream. A missing or unreadable number puts
    // the stream in the failed state, which ends the script there without a message.
    for (std::string step; steps >> step;) {
        if (step == "m") {
            std::string label;
            TStreamPosition first = 0;
            TStreamPosition last = 0;
            steps >> label >> first >> last;
            timeline.Mark(label, first, last);
        } else if (step == "h") {
            std::size_t samples = 0;
            steps >> samples;
            timeline.BufferHanded(samples);
        } else if (step == "p") {
            if (!timeline.BufferPlayed()) add("!");
        } else if (step == "t") {
            // Taking empties the list, so a second t in a row adds nothing to the report.
            for (const TTimelineEvent& event : timeline.TakeEvents())
                add((event.Step == TTimelineStep::OnAir ? "+" : "-") + event.Entry.Label);
        } else if (step == "n") {
            std::string names;
            for (const TTimelineEntry& entry : timeline.NotDone()) names += (names.empty() ? "" : " ") + entry.Label;
            add("[" + names + "]");
        } else {
            ADD_FAILURE() << "unknown step " << step;
        }
    }
    return report;
}

TEST(PlayedTimeline, EntriesGoOnAirWhenTheirBufferStartsAndAreDoneWhenTheirLastSampleHasPlayed) {
    struct TRow {
        const char* Name;
        const char* Script;
        const char* Report;
    };
    // Buffers of 10 cover samples 0 to 9, 10 to 19 and 20 to 29. With A at 5 to 24, A goes on air
    // when the first is handed; after two plays sample 24 is still to come, so A is done only with
    // the third. Events of one take are ordered by sample position, not by when they arose: where
    // A ends at 11 and B begins at 12, B starts before the play that finishes A, yet -A comes
    // first.
    const TRow rows[] = {
        {"in the first buffer: on air as soon as it is handed", "m A 0 4 t h 10 h 10 t p t", "+A -A"},
        {"nothing before the first buffer is handed", "m A 0 4 t n h 10 t", "[A] +A"},
        {"across three buffers: done only after the third", "m A 5 24 h 10 h 10 h 10 t p t p t p t", "+A -A"},
        {"last sample on a boundary", "m A 0 9 h 10 h 10 t p t", "+A -A"},
        {"in the third buffer: on air once two have played", "m A 20 25 h 10 h 10 h 10 h 10 p t p t p t", "+A -A"},
        {"in the third buffer, step by step", "m A 20 25 h 10 h 10 h 10 h 10 p t n p t n p t n", "[A] +A [A] -A []"},
        {"beyond what was handed: never on air", "m A 45 50 h 10 h 10 h 10 h 10 p p p p t n", "[A]"},
        {"a point event is on air and done with its buffer", "m K 19 19 h 10 h 10 p t p t", "+K -K"},
        {"in stream order, whatever the order of marking", "m B 12 15 m A 0 11 h 10 h 10 p p t", "+A -A +B -B"},
        {"a long entry done after a short later one", "m A 0 29 m B 5 6 h 10 h 10 h 10 p t p p t", "+A +B -B -A"},
        {"a play with nothing out changes nothing", "m A 0 4 p h 10 t p p t", "! +A ! -A"},
        {"each event once", "m A 0 4 h 10 p t t h 10 p t", "+A -A"},
        {"not done: cut off and never handed, in marking order", "m A 0 14 m B 15 30 m C 31 40 h 10 h 10 p t n",
         "+A +B [A B C]"},
    };
    for (const TRow& row : rows) EXPECT_EQ(RunScript(row.Script), row.Report) << row.Name;
}

TEST(PlayedTimeline, CountsPositionsAndBuffersAndStartsAfreshOnRestart) {
    TPlayedTimeline timeline;
    EXPECT_EQ(timeline.Mark("A", 0, 3), 0u);
    timeline.Mark("B", 7, 2);
    EXPECT_EQ(timeline.NotDone().back().Last, 7u) << "a last sample before the first is raised to it";
    timeline.BufferHanded(10);
    timeline.BufferHanded(6);
    EXPECT_EQ(timeline.Handed(), 16u);
    // Started reaches the end of the oldest buffer out, the one now playing: 0 played plus its 10
    // samples.
    EXPECT_EQ(timeline.Started(), 10u);
    EXPECT_EQ(timeline.BuffersOut(), 2u);
    ASSERT_TRUE(timeline.BufferPlayed());
    EXPECT_EQ(timeline.Played(), 10u);
    EXPECT_EQ(timeline.Started(), 16u);
    ASSERT_TRUE(timeline.BufferPlayed());
    EXPECT_EQ(timeline.Started(), 16u) << "nothing out: nothing beyond the played samples has started";
    // A and B both lie in the first buffer, and events wait until they are taken, so on air and
    // done for each come out together.
    EXPECT_EQ(timeline.TakeEvents().size(), 4u);

    // An entry beyond everything handed counts as not done, so the empty list below shows that
    // Restart dropped it.
    timeline.Mark("C", 20, 30);
    timeline.Restart();
    EXPECT_EQ(timeline.Handed(), 0u);
    EXPECT_EQ(timeline.Played(), 0u);
    EXPECT_TRUE(timeline.NotDone().empty());
    EXPECT_EQ(timeline.Mark("D", 0, 1), 0u) << "ids count from 0 again";
}

// The fill marks each call from its group's first sample to its last, wherever the buffers cut.
TEST(PlayedTimeline, TheFillMarksEachCallsGroupAndHandsEveryBuffer) {
    const std::vector<std::string> calls{"123456", "112233", "989898"};
    for (const std::size_t size : {std::size_t{4098}, std::size_t{1000}, std::size_t{50000}}) {
        SCOPED_TRACE(testing::Message() << "buffers of " << size);
        auto state = test::MakeState();
        test::TScriptedCalls queue({"123456", "not a call", "112233", "989898"});
        TPlayedTimeline timeline;
        test::TSamples buffer(size);
        const std::size_t fills = 60000 / size + 1;  // past the three calls
        for (std::size_t i = 0; i < fills; ++i) FillBuffer(state, queue, timeline, buffer);
        EXPECT_EQ(timeline.Handed(), fills * size);
        EXPECT_EQ(timeline.BuffersOut(), fills);

        // Nothing has been reported as played, so every mark is still in the list, in marking
        // order.
        const std::vector<TTimelineEntry> marked = timeline.NotDone();
        ASSERT_EQ(marked.size(), calls.size()) << "the rejected entry is not marked";
        TStreamPosition first = 0;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(marked[i].Label, calls[i]);
            EXPECT_EQ(marked[i].Id, i);
            EXPECT_EQ(marked[i].First, first);
            // Last is the position of the final sample itself: the first group of 17744 samples is
            // marked 0 to 17743, and the next starts at 17744.
            EXPECT_EQ(marked[i].Last, first + test::CallGroup(calls[i]).size() - 1);
            first = marked[i].Last + 1;
        }
    }
}

TEST(PlayedTimeline, ABufferOfSilenceStillTakesItsPlaceInTheStream) {
    auto state = test::MakeState();
    state.SampleRate = 100;  // too low for the table's tones: the generator fails
    test::TScriptedCalls queue({"123456"});
    TPlayedTimeline timeline;
    test::TSamples buffer(4098);
    EXPECT_TRUE(FillBufferOrSilence(state, queue, timeline, buffer).has_value());
    // The silent samples count as handed, since they take up stream positions too; otherwise later
    // calls would be marked too early.
    EXPECT_EQ(timeline.Handed(), 4098u);
    EXPECT_TRUE(timeline.NotDone().empty()) << "a call whose group could not be made is not marked";
}

}  // namespace
}  // namespace tonkarel::signal
