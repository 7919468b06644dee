/*
 * Checks what was given to play, says what will be sent, and runs the live engine on a feed of
 * calls. The option parser fills one shared TPlayArguments, and the callback hands it to Play when
 * the command runs. Play keeps a fixed order: bad input is refused, the output is settled, the
 * notices are printed, and then the feed, the listener and the engine are built. The feed has to
 * report failures to an engine that is built after it, so the two are tied together by a pointer
 * that is set last.
 */
#include "cli/PlayCommand.h"

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/CliError.h"
#include "cli/InputCallFeed.h"
#include "cli/LiveOptions.h"
#include "cli/LiveRun.h"
#include "cli/Notice.h"
#include "cli/PlayAnnouncement.h"
#include "cli/StdinReader.h"
#include "signal/CallNumber.h"

namespace tonkarel::cli {
namespace {

// The option values as typed; they are checked once parsing is done, so each message can name the value.
struct TPlayArguments {
    // Kept in the order typed, which is also the order in which they are checked, announced and
    // given to the feed.
    std::vector<std::string> Calls;
    TLiveArguments Live;
    // Goes to the feed and to the announcement alike, so the line printed agrees with what is
    // sent.
    bool PauseQueue = false;
    // Has two effects in Play: the start waits until the feed is ready, and a terminal on standard
    // input is not read.
    bool Once = false;
    // Forces the announcement even when standard error is not a terminal, and is handed to the
    // listener.
    bool Verbose = false;
};

// Whether standard input is read depends on --once and on what standard input is. `play --once
// 123456` typed at a terminal leaves readInput false, so the notice begins "playing 123456,
// unsigned 8-bit". With a pipe on standard input the same command has readInput true, and the
// notice adds "then the calls of standard input".
void Play(const TPlayArguments& arguments) {
    // Everything is checked before the device is touched.
    for (const std::string& call : arguments.Calls)
        if (auto problem = signal::CallNumberProblem(call))
            throw TCommandError("bad call number " + signal::QuotedEntry(call) + ": " + *problem);
    // Looks at the two flags alone, so the pair is refused even when no calls are given.
    if (arguments.Once && arguments.PauseQueue)
        throw TCommandError("--once cannot finish while --pause-queue holds the calls back: use one of them");

    // Settled before the notice is printed, because OutputDescription takes the device's name from
    // it.
    TLiveOutput output = LiveOutput(arguments.Live);
    // Start only once standard input has ended (or a full inbox of it is queued), so that the
    // stream is the same however fast the input arrives.
    output.Options.StartWhenFeedReady = arguments.Once;
    // --once plays what it is given: the lines of a pipe or a file, but nobody's typing.
    const bool readInput = !(arguments.Once && ::isatty(STDIN_FILENO) == 1);
    // Said before the device opens, so that a failure to open follows the line naming it.
    if (arguments.Verbose || ::isatty(STDERR_FILENO) == 1)
        PrintNotice(PlayAnnouncementText(
            {arguments.Calls, readInput, arguments.PauseQueue, OutputDescription(output), signal::DefaultSampleRate}));
    // Someone at the terminal is told how to give calls, and how to finish.
    if (readInput && ::isatty(STDIN_FILENO) == 1) PrintNotice("type call numbers, one a line; Ctrl-D ends");
    // The feed's callback needs the engine, and the engine's constructor needs the feed. The
    // callback therefore captures this pointer by reference and looks up the engine when it is
    // called. The pointer is null until the assignment below, so the callback relies on being
    // called after that.
    onair::TOnAir* engine = nullptr;
    TInputCallFeed feed(arguments.Calls, arguments.PauseQueue, readInput,
                        [&engine](std::string_view text) { engine->Fail(std::string(text)); });
    // The feed and the listener are declared before the engine that is given them. Locals are
    // destroyed in reverse order, so the engine goes first, while both still exist.
    TLiveListener listener(arguments.Verbose);
    onair::TOnAir onAir(output.Options, feed, listener);
    engine = &onAir;
    RunLive(onAir);
}

// A std::string rather than a plain literal, because the inbox capacity is spliced in from
// TStdinReader and the help follows that constant when it changes.
const std::string PlayFooter = R"(Plays through the sound card exactly as the window does after Start: four
buffers of 4098 bytes, unsigned 8-bit mono at 22025 frames per second, to the
sound server's default output (or ALSA's) unless --device names another. The
calls given as arguments are queued first; more are read from standard input
while playing, one call number a line (blanks around it are ignored, blank
lines skipped). A bad line is reported on standard error with its line number
and skipped. Whenever the queue is empty the idle pattern is sent.

Playing ends once standard input has ended, the queue is empty and the last
call's samples have all been handed to the device: the buffers at the device
play out, the device is closed, and the command exits. Ctrl-C (or SIGTERM,
SIGHUP) ends the same way straight away, cutting short the call being sent; a
second one stops the sound at once.

--once     Plays what it is given and ends: the calls of the arguments and,
           unless standard input is a terminal, the lines of standard input,
           which is read before playing begins (to its end, or as far as
           )" + std::to_string(TStdinReader::InboxCapacity) +
                               R"( calls, the rest following while they play), so the stream
           does not depend on how fast the input arrives. From a terminal
           nothing is read.
-v, --verbose
           Says what is played and to which device before playing (as play
           does anyway when standard error is a terminal), then prints "on air
           CALL" on standard output as each call goes on air and "sent CALL"
           once its last sample has been played, as the device reports them.
--pause-queue
           Holds the queued calls back, like the window's "Puffer PAUSE" box:
           only the idle pattern is sent, until Ctrl-C. Not together with
           --once, which could never finish.
--device   A number or name from "tonkarel-cli devices", a part of a sound
           server sink's description that no other sink shares (such as
           Transmitter), or any ALSA device name (alsa:plughw:1,0, or just
           plughw:1,0); a value of digits only is a number. Without it, play
           uses the sound server's default sink, or ALSA's "default" device
           when no sound server answers.
--lead-in, --tail
           Idle groups before the first call (default 1; where something is
           keyed, a key line or vox, at least the TX delay's) and, with --once,
           after the last (default 1).

Keying the transmitter (each option overrides the settings file's key of the
same name; see "tonkarel-cli config --help" and "tonkarel-cli ptt --help"):
--ptt      The key line: serial:/dev/ttyUSB0:RTS, cm108, gpio:gpiochip0:25,
           rig:2:localhost:4532, vox or none (default none).
--txdelay  Milliseconds of idle pattern after keying, before the first call
           (whole idle groups; default 300).
--txtail   Milliseconds the transmitter stays keyed after the last sample has
           been played (default 100).
--keymode  run (keyed from start to the end of the drain) or calls (keyed while
           calls go out; default run).
--hold     In calls mode, seconds the queue stays empty before the tail is
           sent and the key released (default 2).
--timeout  Seconds of continuous keying after which the transmitter is unkeyed
           and play stops (default 180; 0 = no limit).
The key is driven to "not keyed" as the program starts and released whenever
playing ends: at the end of input, Ctrl-C, SIGTERM, or a failure. A keying
failure stops the sound at once: nothing is sent unkeyed.

If the device ran dry while playing (an underrun), the count is reported on
standard error at the end.

Exit status: 0 when done, also after one Ctrl-C; 1 when the device or the key
cannot be opened or fails while playing, or the transmit timeout ran out, or
standard input cannot be read, with the device's reason on standard error; 2
for bad input (a bad call number or option value, or bad lines skipped from
standard input); 128 + the signal's number (130 for Ctrl-C) when a second
signal stopped the sound at once.

Examples:
  tonkarel-cli play 123456 112233 < /dev/null
  tonkarel-cli play --once 123456
  tonkarel-cli play --ptt rig:2:localhost:4532 --txdelay 500 --once 123456
  my-dispatcher | tonkarel-cli play --device plughw:1,0)";

}  // namespace

// The options are bound to the fields of an object that has to outlive this function, since
// parsing happens after it returns. The callback's copy of the shared_ptr keeps that object alive.
void AddPlayCommand(TCommand program) {
    auto arguments = std::make_shared<TPlayArguments>();
    TCommand play = program.AddSubcommand("play", "Play calls live through the sound card, more from standard input");
    // Not marked as required: without any call here, play can still take calls from standard input
    // or send the idle pattern.
    play.AddOption("CALL", arguments->Calls, "Call numbers, six decimal digits each, queued in this order")
        .TypeName("");
    AddLiveOptions(play, arguments->Live, "Idle groups after the last call before --once finishes");
    play.AddFlag("-v,--verbose", arguments->Verbose,
                 "Say what is played and where, then 'on air CALL' and 'sent CALL' as each call is heard");
    play.AddFlag("--pause-queue", arguments->PauseQueue, "Hold the queued calls back and send only the idle pattern");
    // The parser accepts this together with --pause-queue; it is Play that refuses the pair, with
    // a message giving the reason.
    play.AddFlag("--once", arguments->Once,
                 "Play the calls given (and piped in) once, then finish as soon as the last is handed to the device");
    play.Footer(PlayFooter);
    play.Callback([arguments] { Play(*arguments); });
}

}  // namespace tonkarel::cli
