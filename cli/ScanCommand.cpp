/*
 * Sends a run of call numbers through the live output and keeps count of those completely on air,
 * so that a later run can go on from there. AddScanCommand binds the options to a shared record,
 * and its callback runs Scan, which settles the starting position, saves it, and then lets a feed
 * supply the calls while a listener hears back what was played. The position's Sent count ties
 * these together: it is the number of sends done and also the zero-based index of the next one. It
 * advances on what is reported as played, not on what is queued.
 */
#include "cli/ScanCommand.h"

#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/CliError.h"
#include "cli/LiveOptions.h"
#include "cli/LiveRun.h"
#include "cli/Notice.h"
#include "cli/NumberArgument.h"
#include "scan/ScanCallFeed.h"
#include "scan/ScanProgress.h"
#include "scan/ScanRange.h"
#include "scan/ScanState.h"
#include "signal/CallNumber.h"
#include "signal/ToneGroups.h"

namespace tonkarel::cli {
namespace {

using scan::CallNumberText;
using scan::ScanRangeText;
using scan::ScanStatePath;
using scan::SiblingsOf;
using scan::TScanCallFeed;
using scan::TScanPosition;
using scan::TScanProgress;
using scan::TScanRange;
using scan::TScanState;

// How long one call is on air: six digit tones and the idle tone after them.
constexpr std::chrono::milliseconds SendTime{6 * signal::DigitToneMs + signal::CallGroupIdleMs};
// The error text in NamedScan and the help text spell this limit out, so all three have to change
// together.
constexpr std::uint32_t HighestRepeat = 1000;

// The option values as typed; they are checked once parsing is done, so each message can name the value.
struct TScanArguments {
    std::optional<std::string> From;
    std::optional<std::string> To;
    std::optional<std::string> Step;
    std::optional<std::string> Repeat;
    std::optional<std::string> Siblings;
    bool Resume = false;
    TLiveArguments Live;
};

// The text is checked before it is converted, so stoul sees only an acceptable call number.
// Leading zeros are lost in the number ("012345" becomes 12345); CallNumberText is what makes text
// of a number again.
std::uint32_t CallArgument(const std::string& name, const std::string& text) {
    if (auto problem = signal::CallNumberProblem(text))
        throw TCommandError("bad " + name + " " + signal::QuotedEntry(text) + ": " + *problem);
    return static_cast<std::uint32_t>(std::stoul(text));
}

// What the command line names: a range, or nothing (a bare --resume); and the --step and --repeat
// given, if any.
struct TNamedScan {
    // Empty only for a bare --resume; without --resume, NamedScan either fills it or throws.
    std::optional<TScanRange> Range;
    // Held apart from the range, because --resume --step N names a step without any range to put
    // it in.
    std::optional<std::uint32_t> Step;
    std::optional<std::uint32_t> Repeat;
};

TNamedScan NamedScan(const TScanArguments& arguments) {
    TNamedScan named;
    if (arguments.Step)
        named.Step = static_cast<std::uint32_t>(
            ParseWholeNumber("--step", *arguments.Step, 1, 999999, "a whole number from 1 to 999999"));
    if (arguments.Repeat)
        named.Repeat = static_cast<std::uint32_t>(
            ParseWholeNumber("--repeat", *arguments.Repeat, 1, HighestRepeat, "a whole number from 1 to 1000"));
    // Handled before FROM and TO, so that a command line naming both is refused rather than one of
    // them being dropped silently.
    if (arguments.Siblings) {
        if (arguments.From)
            throw TCommandError("--siblings CALL takes the place of FROM and TO: give one or the other");
        if (arguments.Step) throw TCommandError("--step does not go with --siblings, which sends ten numbers in a row");
        // 123456 gives the ten numbers 123450 to 123459. The repeat count goes into the range
        // here, since this branch returns before the defaults further down.
        named.Range =
            SiblingsOf(CallNumberText(CallArgument("--siblings", *arguments.Siblings)), named.Repeat.value_or(1));
        return named;
    }
    // Without a range only --resume makes sense. A step or repeat given beside it is still
    // returned, for StartingPosition to compare with the kept scan.
    if (!arguments.From) {
        if (!arguments.Resume) throw TCommandError("scan needs FROM and TO, --siblings CALL, or --resume");
        return named;
    }
    if (!arguments.To) throw TCommandError("scan needs TO after FROM " + signal::QuotedEntry(*arguments.From));
    TScanRange range;
    range.First = CallArgument("FROM", *arguments.From);
    range.Last = CallArgument("TO", *arguments.To);
    // Equal numbers pass and make a scan of a single call number. Both texts have been checked by
    // now, so the message can show them as typed.
    if (range.First > range.Last)
        throw TCommandError("FROM " + *arguments.From + " is after TO " + *arguments.To +
                            ": a scan goes upwards; give the lower number first");
    // An omitted step or repeat is stored as 1, which makes the range complete by itself;
    // StartingPosition compares it as a whole.
    range.Step = named.Step.value_or(1);
    range.Repeat = named.Repeat.value_or(1);
    named.Range = range;
    return named;
}

// Where this run starts: a new scan of the range named, or the kept one going on. With --resume,
// whatever the command line names as well (FROM and TO or --siblings, --step, --repeat) must be
// what was kept: it guards a script against resuming some other scan.
TScanPosition StartingPosition(const TScanArguments& arguments, const TScanState& state) {
    const TNamedScan named = NamedScan(arguments);
    if (!arguments.Resume) {
        // A kept position that cannot be read is replaced all the same: a new scan needs none.
        const std::optional<TScanPosition> kept = state.Load().Position;
        // The notice is only for a scan with calls still to send; replacing a finished one loses
        // nothing.
        if (kept && kept->Sent < kept->Range.Sends())
            PrintNotice("a new scan from its start; the one kept (" + ScanRangeText(kept->Range) + ", " +
                        std::to_string(kept->Sent) + " of " + std::to_string(kept->Range.Sends()) +
                        " sent) can no longer be resumed");
        // The range is certain to be there: without --resume, NamedScan throws when none was
        // named.
        return {*named.Range, 0};
    }
    const TScanState::TLoaded loaded = state.Load();
    // Asked before looking for a position, so that a state that cannot be read is reported as such
    // and not as a scan that was never kept.
    if (loaded.Problem) throw TCommandError(*loaded.Problem);
    const std::optional<TScanPosition>& kept = loaded.Position;
    if (!kept) throw TCommandError("no scan to resume: none is kept in " + state.File().string());
    // A full count can be found here because the last call's position is saved before the finished
    // scan removes it. Going on from it would ask for a send past the end.
    if (kept->Sent >= kept->Range.Sends())
        throw TCommandError("no scan to resume: the one kept (" + ScanRangeText(kept->Range) + ") was sent in full");
    // With a range on the command line everything must match. Without one, only a step or repeat
    // that was given is compared, so a bare --resume never differs.
    const bool differs = named.Range ? *named.Range != kept->Range
                                     : (named.Step && *named.Step != kept->Range.Step) ||
                                           (named.Repeat && *named.Repeat != kept->Range.Repeat);
    if (differs)
        throw TCommandError("--resume goes on with the scan kept, " + ScanRangeText(kept->Range) +
                            "; the command line asks for another: leave out --resume to start it anew");
    return *kept;
}

// "stopped after 123451, the last call completely on air (2 of 10); 'tonkarel-cli scan --resume'
// goes on with 123452"
std::string StopText(const TScanPosition& position) {
    // Needs a position with sends left, since the call after the last one sent is named too; both
    // callers check that. For 123450 to 123459 with 2 sent, index 1 is the last call, 123451, and
    // index 2 the next, 123452.
    const TScanRange& range = position.Range;
    const std::string after = position.Sent == 0 ? "stopped before any call was completely on air"
                                                 : "stopped after " + range.CallOfSend(position.Sent - 1) +
                                                       ", the last call completely on air";
    return after + " (" + std::to_string(position.Sent) + " of " + std::to_string(range.Sends()) +
           "); 'tonkarel-cli scan --resume' goes on with " + range.CallOfSend(position.Sent);
}

// Each call heard goes to the scan's progress and position.
class TScanListener final : public TLiveListener {
public:
    explicit TScanListener(std::function<void(const signal::TTimelineEvent&)> heard) : heard_(std::move(heard)) {}
    void Heard(const signal::TTimelineEvent& event) override { heard_(event); }

private:
    std::function<void(const signal::TTimelineEvent&)> heard_;
};

void Scan(const TScanArguments& arguments) {
    // Everything is checked before the device is touched.
    const std::filesystem::path stateFile = ScanStatePath();
    // Status 1, because the surroundings are at fault here and not the command line.
    if (stateFile.empty())
        throw TCommandError("no home folder to keep the scan's position in (set HOME or XDG_STATE_HOME)", 1);
    const TScanState state(stateFile);
    // Checks the command line and the kept scan together; nothing has been written yet, so a
    // refusal here leaves the kept position as it was.
    TScanPosition position = StartingPosition(arguments, state);
    // Settled before the save below, so that a bad live option does not cost the user the scan
    // kept earlier.
    TLiveOutput output = LiveOutput(arguments.Live);
    // Saved before the first call, which shows early that the position can be written at all. For
    // a new scan this is also the moment the old position is replaced.
    if (const auto problem = state.Save(position))
        throw TCommandError("cannot keep the scan's position: " + *problem, 1);

    // The bar where someone watches standard error; the lines unless they would run through it.
    const bool bar = ::isatty(STDERR_FILENO) == 1;
    // With both streams on a terminal only the bar is drawn; with standard output in a pipe there
    // are both; with standard error redirected there are only the lines.
    const bool lines = !(bar && ::isatty(STDOUT_FILENO) == 1);
    // Refers into position, which lives to the end of this function. The listener changes only the
    // Sent count, so the range stays the same throughout the run.
    const TScanRange& range = position.Range;
    if (bar)
        PrintNotice((position.Sent == 0 ? "scanning " : "resuming at " + range.CallOfSend(position.Sent) + ": ") +
                    ScanRangeText(range) + ", " + std::to_string(range.Sends() - position.Sent) +
                    " calls to send, to " + OutputDescription(output));
    // A null stream turns that kind of output off. The count starts at what earlier runs have
    // sent, so a resumed scan shows its place in the whole range.
    TScanProgress progress(bar ? &std::cerr : nullptr, lines ? &std::cout : nullptr, position.Sent, range.Sends(),
                           SendTime);

    // The count of calls sent doubles as the index of the first one to supply: with 2 sent, the
    // feed starts at index 2, the third send.
    TScanCallFeed feed(range, position.Sent, [](std::string_view text) { PrintNotice(text); });
    // Limits a failing save to one notice instead of one for each call. The scan goes on, and
    // saving is still tried after every later call.
    bool saveFailed = false;
    // So that a stop leaves no call half sent: the position is then exactly where the sound ended.
    output.Options.FinishCallOnStop = true;
    // Captures the locals above by reference. They are declared before the engine and so are
    // destroyed after it, which keeps them valid for as long as it can report.
    TScanListener listener([&](const signal::TTimelineEvent& event) {
        // A call that has only begun changes the display and nothing else; counting it here would
        // make a resumed scan skip a call that was cut off.
        if (event.Step == signal::TTimelineStep::OnAir) {
            progress.OnAir(event.Entry.Label);
            return;
        }
        // The feed turns the entry's id into a zero-based send index, and adding 1 makes a count
        // of it: index 0 completed means 1 sent.
        position.Sent = feed.SendOfTaken(event.Entry.Id) + 1;
        progress.Sent(event.Entry.Label);
        if (const auto problem = state.Save(position); problem && !saveFailed) {
            saveFailed = true;
            PrintNotice("cannot keep the scan's position: " + *problem);
        }
    });
    onair::TOnAir onAir(output.Options, feed, listener);
    // Lets the handler below tell whether this run itself sent anything, since a resumed scan
    // starts above zero.
    const std::uint64_t sentBefore = position.Sent;
    try {
        RunLive(onAir);
    } catch (const TCommandError&) {
        // Closed before any notice is printed, so that the message does not run into the bar.
        progress.Close();
        // Where to go on from, once some of this run was sent; a device that failed at once says
        // only why.
        if (position.Sent > sentBefore && position.Sent < range.Sends()) PrintNotice(StopText(position));
        // Passed on unchanged, so the original message and exit status stand even after the notice
        // about resuming.
        throw;
    }
    progress.Close();
    // Coming back without an exception but with calls left means the run was stopped. The position
    // stays on disk for --resume, and returning normally makes this a success.
    if (position.Sent < range.Sends()) {
        PrintNotice(StopText(position));
        return;
    }
    // Reached only when every send is done. A failure to remove the file is no more than a notice,
    // because StartingPosition refuses to resume a full count anyway.
    if (const auto problem = state.Remove()) PrintNotice("the scan is done, but its position stays kept: " + *problem);
    // The bar's last state is no ending to read: one line says how it ended.
    if (bar)
        PrintNotice("scan done: all " + std::to_string(range.Sends()) + " calls of " + ScanRangeText(range) + " sent");
}

// The times here follow from the length of one call: 1000 calls of 0.8 s are 800 s, or 13 min 20
// s. Limits and defaults are repeated from NamedScan and must be kept in step with it.
const std::string ScanFooter = R"(Sends every call number from FROM to TO (six digits each, FROM not after TO)
in steps of --step, each --repeat times in a row, through the sound card exactly
as play sends them: the same device (--device, or the settings file's), the
same level, the same keying of the transmitter (TX delay before the first call,
tail after the last, the key line of the settings file or --ptt), one idle
group before the first call and --tail after the last. The calls follow each
other without idle between, 0.8 s each: 1000 calls take 13 min 20 s. Mind
the transmit timeout (--timeout, default 180 s): when it runs out the scan
stops, keeps its position, and --resume goes on once the transmitter has
rested; set --timeout 0 or longer for a long scan.

--siblings CALL
           Sends the ten numbers that differ from CALL only in the last digit,
           ...0 to ...9, CALL itself among them (a pager's four addresses
           differ only there). In place of FROM and TO; --repeat applies.
--step N   Every Nth number from FROM (default 1); the last one sent is the
           highest not after TO.
--repeat N Each number N times in a row before the next (default 1, at most
           1000).

Progress, as the device reports the calls played (not as they are queued):
when standard error is a terminal, a bar there, redrawn in place: the number
on air, the calls completely sent of all, the time since the start and the
time left. A line "sent CALL N/TOTAL" on standard output as each call has been
completely on air, unless the bar is drawn and standard output is a terminal
too: so a log or a pipe gets one line per call.

Stopping and resuming: Ctrl-C (or SIGTERM, SIGHUP) lets the call being sent
finish, then the --tail; the buffers at the device play out, the last call
completely on air is named, and the position is kept in
$XDG_STATE_HOME/tonkarel/scan.state (~/.local/state/tonkarel/scan.state without
XDG_STATE_HOME). A second Ctrl-C stops the sound at once and keeps the position
of the last call completely on air just the same. The position is kept after
every call as it is completely on air, so even a killed scan loses none.
--resume goes on with the call right after it (none is sent twice, none
skipped), with the FROM, TO, --step and --repeat kept; any of them given with
--resume must be those kept, or nothing is sent. A new scan replaces the
position kept; a scan sent in full removes it.

Exit status: 0 when the range was sent, also after one Ctrl-C; 1 when the
device or the key cannot be opened or fails, or the transmit timeout ran out,
or the position cannot be kept; 2 for bad input (a FROM or TO that is not six
digits, FROM after TO, a step of 0, --resume with no scan kept), with nothing
sent and the device not opened; 130 when a second Ctrl-C stopped the sound at
once.

Examples:
  tonkarel-cli scan 123450 123459
  tonkarel-cli scan --siblings 123456 --repeat 2
  tonkarel-cli scan 100000 199999 --step 1000 --timeout 0
  tonkarel-cli scan --resume)";

}  // namespace

void AddScanCommand(TCommand program) {
    // Shared, because the options write into this record and the callback reads it after this
    // function has returned; the callback's copy of the pointer keeps it alive.
    auto arguments = std::make_shared<TScanArguments>();
    TCommand scan = program.AddSubcommand("scan", "Send every call of a range live, to find a pager's number");
    // FROM and TO are not marked as required here, since --siblings or --resume can stand in for
    // them; NamedScan decides which combinations hold.
    scan.AddOption("FROM", arguments->From, "The first call number of the range, six digits").TypeName("");
    scan.AddOption("TO", arguments->To, "The last call number of the range, six digits, not before FROM").TypeName("");
    scan.AddOption("--step", arguments->Step, "Every Nth number from FROM (default 1)").TypeName("N");
    scan.AddOption("--repeat", arguments->Repeat, "Each number N times in a row (default 1)").TypeName("N");
    scan.AddOption("--siblings", arguments->Siblings,
                   "The ten numbers that differ from CALL in the last digit, instead of FROM and TO")
        .TypeName("CALL");
    scan.AddFlag("--resume", arguments->Resume, "Go on after the last call completely sent by the scan kept");
    AddLiveOptions(scan, arguments->Live, "Idle groups after the last call before the scan finishes");
    scan.Footer(ScanFooter);
    scan.Callback([arguments] { Scan(*arguments); });
}

}  // namespace tonkarel::cli
