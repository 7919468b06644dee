/*
 * Keys the transmitter briefly and reports each step on standard output. TestPtt takes the key
 * line from the argument or the settings, opens it with the stop signals held back, then keys,
 * reads back, waits, unkeys and reads back again. What the rig reported is judged only after the
 * unkeying, so a complaint about it does not delay the release.
 */
#include "cli/PttCommand.h"

#include <signal.h>

#include <ctime>
#include <iostream>
#include <memory>
#include <string>

#include "cli/CliError.h"
#include "keying/KeyLine.h"
#include "keying/TransmitterKey.h"
#include "settings/Settings.h"

namespace tonkarel::cli {
namespace {

// The messages and help texts spell this out as "1 s" and "one second", so they have to change
// along with it.
constexpr int KeyedSeconds = 1;

// The stop signals are held back while the key is open, so that Ctrl-C ends the test keyed for
// a moment at most, never leaving the transmitter on the air.
class THeldStopSignals {
public:
    // A blocked signal stays pending instead of ending the process, and that is what lets Wait
    // collect it. The caller's mask is kept for the destructor.
    THeldStopSignals() {
        sigemptyset(&held_);
        for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held_, number);
        pthread_sigmask(SIG_BLOCK, &held_, &before_);
    }
    // A stop signal still pending at this point is delivered once the old mask is back, and then
    // has its usual effect.
    ~THeldStopSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

    // Waits up to the time; the number of a stop signal that arrived, or 0.
    int Wait(int seconds) const {
        timespec timeout{seconds, 0};
        const int number = sigtimedwait(&held_, nullptr, &timeout);
        // sigtimedwait gives -1 when the time runs out, which becomes 0, a number no signal has. A
        // signal already pending when the wait begins ends it at once.
        return number > 0 ? number : 0;
    }

private:
    sigset_t held_{};
    sigset_t before_{};
};

// Empty when the key has no state to report, so the line it is appended to just ends earlier.
// TestPtt compares the result with the exact wording, so the two must be changed together.
std::string ReadBackText(keying::TTransmitterKey& key) {
    const auto state = key.ReadBack();
    if (!state) return "";
    return std::string("; the rig reports PTT ") + (*state ? "on" : "off");
}

// std::endl flushes, so a line shows while the key is still held, even when the output is a pipe.
void Say(const std::string& line) { std::cout << line << std::endl; }

TCommandError KeyFailure(const keying::TKeyError& error) { return TCommandError(error.Line(), 1); }

void TestPtt(const std::string& given) {
    std::string text = given;
    // The settings are loaded only when no key line was given, so a problem in them cannot stop
    // the test of an explicit line.
    if (text.empty()) {
        settings::TSettings loaded = settings::TSettings::ForUser();
        if (const auto problem = loaded.Load()) throw TCommandError(*problem);
        text = loaded.Value("ptt");
    }
    const keying::TParsedKeyLine parsed = keying::ParseKeyLine(text);
    if (!parsed.Line) throw TCommandError("bad key line '" + text + "': " + parsed.Problem);

    // Made before the key is opened, so that threads started from here on inherit the blocked
    // signals. Being declared first, it is also destroyed after the key, and the signals get
    // through only then.
    const THeldStopSignals held;
    keying::TOpenedKey opened = keying::OpenTransmitterKey(*parsed.Line);
    if (opened.Error) throw KeyFailure(*opened.Error);
    keying::TTransmitterKey& key = *opened.Key;
    if (!key.Keys()) {
        Say(text + ": nothing to key (the lead-in is still sent before the first call)");
        return;
    }
    Say("opened " + text + ", not keyed" + ReadBackText(key));
    // Unkeying is tried even though keying failed. Its result is dropped, so the error reported is
    // the first one.
    if (const auto error = key.Key()) {
        key.Unkey();
        throw KeyFailure(*error);
    }
    const std::string whileKeyed = ReadBackText(key);
    Say("keyed" + whileKeyed);
    const int signal = held.Wait(KeyedSeconds);
    if (const auto error = key.Unkey()) throw KeyFailure(*error);
    const std::string afterwards = ReadBackText(key);
    Say(std::string(signal != 0 ? "unkeyed early by a stop signal" : "unkeyed after 1 s") + afterwards);
    const auto state = key.ReadBack();
    // A key without read-back left this text empty, which does not match, so such a key passes
    // both checks.
    if (whileKeyed == "; the rig reports PTT off")
        throw TCommandError("the rig did not take the key: it reports PTT off while keyed", 1);
    if (state && *state)
        throw TCommandError("the rig still reports PTT on after unkeying: switch it off at the rig", 1);
}

constexpr const char* PttFooter = R"(Keys the transmitter for one second, unkeys it and says what happened; for
hamlib it reads the rig's PTT back. Without KEYLINE it tests the ptt setting.

Key lines ('-' inverts a line or pin: it is driven low to key):
  serial:/dev/ttyUSB0:RTS    RTS of a serial port; also -RTS, DTR, -DTR,
                             RTS,-DTR (both lines)
  cm108                      GPIO 3 of the first CM108/CM119 USB sound chip
  cm108:/dev/hidraw2:-4      GPIO 4 of that one, inverted
  gpio:gpiochip0:25          a Linux GPIO line; gpio:gpiochip0:-25 active low
  rig:2:localhost:4532       hamlib: model 2 is a running rigctld
  rig:3073:/dev/ttyUSB1      hamlib: a rig model on its serial port
  vox, none                  nothing keyed; vox still sends the lead-in

Exit status: 0 when keyed and unkeyed; 1 when the key cannot be opened or set,
with the cause and the fix on standard error; 2 for a bad key line.

Examples:
  tonkarel-cli ptt test serial:/dev/ttyUSB0:RTS
  tonkarel-cli ptt test rig:2:localhost:4532)";

}  // namespace

void AddPttCommand(TCommand program) {
    TCommand ptt = program.AddSubcommand("ptt", "Test the transmitter's keying");
    ptt.RequireSubcommand(1, 1);
    ptt.Footer(PttFooter);
    // Stays empty when no KEYLINE is given, which TestPtt takes as the request for the saved
    // setting.
    auto line = std::make_shared<std::string>();
    TCommand test = ptt.AddSubcommand("test", "Key for one second, unkey, and report");
    test.AddOption("KEYLINE", *line, "How the transmitter is keyed (default: the ptt setting)").TypeName("");
    test.Footer(PttFooter);
    test.Callback([line] { TestPtt(*line); });
}

}  // namespace tonkarel::cli
