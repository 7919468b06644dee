/*
 * Reads a key line from text into one of the variant's types and writes it back. ParseKeyLine
 * splits off the method's name at the first colon and hands the rest to that method's parser from
 * a table; each parser returns either a filled line or a problem worded for the user. KeyLineText
 * is the reverse: a line that was parsed comes back as text that parses to an equal line.
 */
#include "keying/KeyLine.h"

#include <array>
#include <charconv>

namespace tonkarel::keying {
namespace {

using TResult = TParsedKeyLine;

// Bad and Good keep the result's rule: a problem comes with no line, and a line with an empty
// problem. Callers test Line to tell which they got.
TResult Bad(std::string problem) { return {std::nullopt, std::move(problem)}; }

TResult Good(TKeyLine line) { return {std::move(line), {}}; }

// A whole decimal number from lowest to highest, nothing else.
std::optional<long> WholeNumber(std::string_view text, long lowest, long highest) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Emptiness is tested first because front() needs a character. The sign test matters where 0
    // is allowed: after TakeInversion has taken one '-' from "--0", the "-0" left would otherwise
    // read as 0. Trailing text such as "25x" fails because end stops at the x, and a number too
    // large for long sets error.
    if (text.empty() || text.front() == '-' || text.front() == '+' || error != std::errc{} ||
        end != text.data() + text.size() || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// "-" before a line or pin inverts it.
bool TakeInversion(std::string_view& text) {
    // Takes one '-' at most and shortens the caller's view, so the number or name behind it can be
    // read next.
    if (!text.starts_with('-')) return false;
    text.remove_prefix(1);
    return true;
}

// Even a lone colon counts as something after the name, so "vox:" is refused.
TResult ParseNone(std::string_view rest, bool vox) {
    if (!rest.empty()) return Bad(std::string(vox ? "vox" : "none") + " takes nothing after it");
    return Good(TNoKeyLine{vox});
}

struct TModemLineName {
    std::string_view Name;
    TModemLine Line;
};
constexpr std::array<TModemLineName, 2> ModemLineNames{{{"RTS", TModemLine::Rts}, {"DTR", TModemLine::Dtr}}};

// serial:DEV:LINES; the device is everything up to the last colon (paths under /dev/serial/by-path
// hold colons of their own).
TResult ParseSerial(std::string_view rest) {
    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return Bad("serial needs a device and the lines that key, as serial:/dev/ttyUSB0:RTS");
    // The colon at position 0 was refused above, so the device is never empty here.
    TSerialKeyLine key{std::string(rest.substr(0, colon)), {}};
    std::string_view lines = rest.substr(colon + 1);
    if (lines.empty())
        return Bad("serial needs the lines that key after the device: RTS, DTR, -RTS, -DTR, or two joined by a comma");
    // One item per pass, up to the next comma or the end. "RTS,-DTR" gives RTS plain, then DTR
    // inverted. A trailing comma leaves an empty item for the next pass, which matches no name and
    // is refused.
    while (true) {
        const auto comma = lines.find(',');
        std::string_view item = lines.substr(0, comma);
        const bool inverted = TakeInversion(item);
        const TModemLineName* known = nullptr;
        for (const TModemLineName& name : ModemLineNames)
            if (item == name.Name) known = &name;
        if (known == nullptr)
            return Bad("serial line '" + std::string(lines.substr(0, comma)) + "' is not RTS, DTR, -RTS or -DTR");
        // Inversion is left out of the comparison, so "RTS,-RTS" is refused too: one line cannot
        // be driven both ways.
        for (const TSerialLine& taken : key.Lines)
            if (taken.Line == known->Line) return Bad("serial line " + std::string(known->Name) + " is named twice");
        key.Lines.push_back({known->Line, inverted});
        if (comma == std::string_view::npos) break;
        lines.remove_prefix(comma + 1);
    }
    return Good(std::move(key));
}

// cm108, cm108:PATH or cm108:PATH:[-]PIN.
TResult ParseCm108(std::string_view rest) {
    TCm108KeyLine key;
    if (rest.empty()) return Good(key);
    // Unlike the other parsers with arguments, this one is called with the colon still in place,
    // so that it can tell "cm108" (all defaults) from "cm108:" (an error).
    rest.remove_prefix(1);  // the colon after the method's name
    const auto colon = rest.find(':');
    key.Device = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos) {
        std::string_view pin = rest.substr(colon + 1);
        // Only the view pin is shortened; the message below cuts the text from rest again and so
        // shows the '-' as typed.
        key.Inverted = TakeInversion(pin);
        const auto number = WholeNumber(pin, 1, Cm108HighestPin);
        if (!number)
            return Bad("cm108 pin '" + std::string(rest.substr(colon + 1)) + "' is not 1 to " +
                       std::to_string(Cm108HighestPin) + " (optionally with '-' before it)");
        key.Pin = static_cast<int>(*number);
    }
    // An empty device is accepted when a pin part follows: "cm108::3" means the first device
    // found, pin 3. KeyLineText writes that form for a plain "cm108", so refusing it would break
    // reading back.
    if (key.Device.empty() && colon == std::string_view::npos)
        return Bad("cm108: give the hidraw device after the colon, or write cm108 alone for the first one found");
    return Good(std::move(key));
}

// gpio:CHIP:[-]LINE
TResult ParseGpio(std::string_view rest) {
    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return Bad("gpio needs a chip and a line number, as gpio:gpiochip0:25");
    std::string_view offset = rest.substr(colon + 1);
    // Braced initializers run from left to right, and TakeInversion strips the '-' from offset
    // before the number is read below: "gpio:gpiochip0:-25" gives offset 25, active low.
    TGpioKeyLine key{std::string(rest.substr(0, colon)), 0, TakeInversion(offset)};
    const auto number = WholeNumber(offset, 0, 65535);
    if (!number)
        return Bad("gpio line '" + std::string(rest.substr(colon + 1)) +
                   "' is not a line number (optionally with '-' before it for active low)");
    key.Offset = static_cast<unsigned>(*number);
    return Good(std::move(key));
}

// rig:MODEL:PORT; the port may hold colons (HOST:PORT).
TResult ParseRig(std::string_view rest) {
    // The first colon ends the model, so "2:localhost:4532" splits into model 2 and port
    // "localhost:4532".
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos)
        return Bad("rig needs a hamlib model number and a port, as rig:2:localhost:4532");
    // The upper limit also keeps the model within int for the cast below.
    const auto model = WholeNumber(rest.substr(0, colon), 1, 99999999);
    if (!model)
        return Bad("rig model '" + std::string(rest.substr(0, colon)) +
                   "' is not a hamlib model number (see 'rigctl --list')");
    TRigKeyLine key{static_cast<int>(*model), std::string(rest.substr(colon + 1))};
    if (key.Port.empty())
        return Bad("rig needs a port after the model: a serial device, or HOST:PORT for model 2 (rigctld)");
    return Good(std::move(key));
}

// To add a method, give it a row in Methods; the lookup and the list of names in the error text
// both follow the table. A new line type also needs its own overload in KeyLineText's writer, or
// std::visit does not compile.
struct TMethod {
    std::string_view Name;
    TResult (*Parse)(std::string_view rest);
};

// rest: what follows the method's name (":..." for the methods with arguments).
constexpr std::array<TMethod, 6> Methods{{
    {"none", [](std::string_view rest) { return ParseNone(rest, false); }},
    {"vox", [](std::string_view rest) { return ParseNone(rest, true); }},
    {"serial",
     [](std::string_view rest) { return rest.starts_with(':') ? ParseSerial(rest.substr(1)) : ParseSerial({}); }},
    {"cm108", ParseCm108},
    {"gpio", [](std::string_view rest) { return rest.starts_with(':') ? ParseGpio(rest.substr(1)) : ParseGpio({}); }},
    {"rig", [](std::string_view rest) { return rest.starts_with(':') ? ParseRig(rest.substr(1)) : ParseRig({}); }},
}};

std::string InvertedText(bool inverted) { return inverted ? "-" : ""; }

}  // namespace

// The name must match in full and in case. What is passed on is empty or starts with the colon, so
// a bare "serial" and "serial:" end in the same message.
TParsedKeyLine ParseKeyLine(std::string_view text) {
    const auto end = text.find(':');
    const std::string_view name = text.substr(0, end);
    for (const TMethod& method : Methods)
        if (name == method.Name) return method.Parse(text.substr(name.size()));
    std::string known;
    for (const TMethod& method : Methods) known += (known.empty() ? "" : ", ") + std::string(method.Name);
    return Bad("unknown keying method '" + std::string(name) + "' (the methods are " + known + ")");
}

std::optional<std::string> KeyLineProblem(std::string_view text) {
    TParsedKeyLine parsed = ParseKeyLine(text);
    if (parsed.Line) return std::nullopt;
    return std::move(parsed.Problem);
}

std::string KeyLineText(const TKeyLine& line) {
    struct TWriter {
        std::string operator()(const TNoKeyLine& key) const { return key.Vox ? "vox" : "none"; }
        std::string operator()(const TSerialKeyLine& key) const {
            std::string text = "serial:" + key.Device + ":";
            for (std::size_t i = 0; i < key.Lines.size(); ++i)
                text += (i > 0 ? "," : "") + InvertedText(key.Lines[i].Inverted) +
                        (key.Lines[i].Line == TModemLine::Rts ? "RTS" : "DTR");
            return text;
        }
        // The pin is written even when it is the default: a plain "cm108" comes back as
        // "cm108::3".
        std::string operator()(const TCm108KeyLine& key) const {
            return "cm108:" + key.Device + ":" + InvertedText(key.Inverted) + std::to_string(key.Pin);
        }
        std::string operator()(const TGpioKeyLine& key) const {
            return "gpio:" + key.Chip + ":" + InvertedText(key.ActiveLow) + std::to_string(key.Offset);
        }
        std::string operator()(const TRigKeyLine& key) const {
            return "rig:" + std::to_string(key.Model) + ":" + key.Port;
        }
    };
    return std::visit(TWriter{}, line);
}

}  // namespace tonkarel::keying
