// The key-line parser: every form it reads, with what it means, and the mistakes it names.

#include <gtest/gtest.h>

#include <string>

#include "keying/KeyLine.h"

namespace tonkarel::keying {
namespace {

// One key line that must parse. Name becomes part of the test's name, so it must be unique in the
// table and hold only letters, digits or underscores.
struct TGoodLine {
    const char* Name;
    const char* Text;
    // One of the key-line types, so comparing it checks the method that was chosen as well as its
    // fields.
    TKeyLine Expected;
};

class GoodKeyLine : public testing::TestWithParam<TGoodLine> {};

// Compares parsed values, not texts, because different texts can mean the same key line: cm108
// alone and a line that spells out pin 3 with no device are equal.
TEST_P(GoodKeyLine, ParsesAndWritesBack) {
    const TParsedKeyLine parsed = ParseKeyLine(GetParam().Text);
    // This has to stop the test, since the next line reads through parsed.Line; on failure Problem
    // says why.
    ASSERT_TRUE(parsed.Line) << parsed.Problem;
    EXPECT_EQ(*parsed.Line, GetParam().Expected);
    // The written form reads back as the same key line.
    const TParsedKeyLine again = ParseKeyLine(KeyLineText(*parsed.Line));
    ASSERT_TRUE(again.Line) << again.Problem;
    EXPECT_EQ(*again.Line, GetParam().Expected);
}

// A minus sign sets the last flag of a line or pin: -4 is pin 4, inverted. Colons inside a device
// name are the hard case. For serial the lines that key follow the last colon, so a by-path name
// keeps its own colons, while for rig the port is everything after the model, as in
// localhost:4532. A cm108 line without a device has an empty path, and without a pin it has pin 3.
// none and vox share a type and differ only in its flag.
INSTANTIATE_TEST_SUITE_P(
    Table, GoodKeyLine,
    testing::Values(
        TGoodLine{"none", "none", TNoKeyLine{false}}, TGoodLine{"vox", "vox", TNoKeyLine{true}},
        TGoodLine{"rts", "serial:/dev/ttyUSB0:RTS", TSerialKeyLine{"/dev/ttyUSB0", {{TModemLine::Rts, false}}}},
        TGoodLine{"notDtr", "serial:/dev/ttyUSB0:-DTR", TSerialKeyLine{"/dev/ttyUSB0", {{TModemLine::Dtr, true}}}},
        TGoodLine{"both", "serial:/dev/ttyS0:RTS,-DTR",
                  TSerialKeyLine{"/dev/ttyS0", {{TModemLine::Rts, false}, {TModemLine::Dtr, true}}}},
        TGoodLine{"byPath", "serial:/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0:DTR",
                  TSerialKeyLine{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0", {{TModemLine::Dtr, false}}}},
        TGoodLine{"cm108", "cm108", TCm108KeyLine{"", 3, false}},
        TGoodLine{"cm108Path", "cm108:/dev/hidraw2", TCm108KeyLine{"/dev/hidraw2", 3, false}},
        TGoodLine{"cm108Pin", "cm108:/dev/hidraw2:-4", TCm108KeyLine{"/dev/hidraw2", 4, true}},
        TGoodLine{"cm108AnyPin", "cm108::2", TCm108KeyLine{"", 2, false}},
        TGoodLine{"gpio", "gpio:gpiochip0:25", TGpioKeyLine{"gpiochip0", 25, false}},
        TGoodLine{"gpioLow", "gpio:/dev/gpiochip1:-7", TGpioKeyLine{"/dev/gpiochip1", 7, true}},
        TGoodLine{"rigctld", "rig:2:localhost:4532", TRigKeyLine{2, "localhost:4532"}},
        TGoodLine{"rigSerial", "rig:3073:/dev/ttyUSB1", TRigKeyLine{3073, "/dev/ttyUSB1"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// One key line that must be refused, with the full message expected. Name follows the same rules
// as in TGoodLine.
struct TBadLine {
    const char* Name;
    const char* Text;
    const char* Problem;
};

class BadKeyLine : public testing::TestWithParam<TBadLine> {};

TEST_P(BadKeyLine, NamesTheMistake) {
    EXPECT_EQ(KeyLineProblem(GetParam().Text).value_or("(accepted)"), GetParam().Problem);
}

// The messages are compared whole, so any change of wording in the parser must be made here too.
// Several rows sit right beside a valid form: cm108 alone is good but cm108: is not, pins 0 and 9
// lie just outside 1 to 8, and a trailing comma counts as an empty line name. RTS,-RTS is refused
// because both name the same line, whatever the sign. Only a minus may stand before a number, so
// +3 is no line number.
INSTANTIATE_TEST_SUITE_P(
    Table, BadKeyLine,
    testing::Values(
        TBadLine{"empty", "", "unknown keying method '' (the methods are none, vox, serial, cm108, gpio, rig)"},
        TBadLine{"case", "RTS", "unknown keying method 'RTS' (the methods are none, vox, serial, cm108, gpio, rig)"},
        TBadLine{"voxArg", "vox:1", "vox takes nothing after it"},
        TBadLine{"noLines", "serial:/dev/ttyUSB0",
                 "serial needs a device and the lines that key, as serial:/dev/ttyUSB0:RTS"},
        TBadLine{"emptyLines", "serial:/dev/ttyUSB0:",
                 "serial needs the lines that key after the device: RTS, DTR, -RTS, -DTR, or two joined by a comma"},
        TBadLine{"lowercase", "serial:/dev/ttyUSB0:rts", "serial line 'rts' is not RTS, DTR, -RTS or -DTR"},
        TBadLine{"twice", "serial:/dev/ttyUSB0:RTS,-RTS", "serial line RTS is named twice"},
        TBadLine{"trailingComma", "serial:/dev/ttyUSB0:RTS,", "serial line '' is not RTS, DTR, -RTS or -DTR"},
        TBadLine{"pin0", "cm108:/dev/hidraw0:0", "cm108 pin '0' is not 1 to 8 (optionally with '-' before it)"},
        TBadLine{"pin9", "cm108:/dev/hidraw0:9", "cm108 pin '9' is not 1 to 8 (optionally with '-' before it)"},
        TBadLine{"cm108Colon", "cm108:",
                 "cm108: give the hidraw device after the colon, or write cm108 alone for the first one found"},
        TBadLine{"cm108Glued", "cm108x",
                 "unknown keying method 'cm108x' (the methods are none, vox, serial, cm108, gpio, rig)"},
        TBadLine{"gpioNoLine", "gpio:gpiochip0", "gpio needs a chip and a line number, as gpio:gpiochip0:25"},
        TBadLine{"gpioWord", "gpio:gpiochip0:PTT",
                 "gpio line 'PTT' is not a line number (optionally with '-' before it for active low)"},
        TBadLine{"gpioPlus", "gpio:gpiochip0:+3",
                 "gpio line '+3' is not a line number (optionally with '-' before it for active low)"},
        TBadLine{"rigModel", "rig:net:localhost", "rig model 'net' is not a hamlib model number (see 'rigctl --list')"},
        TBadLine{"rigNoPort",
                 "rig:2:", "rig needs a port after the model: a serial device, or HOST:PORT for model 2 (rigctld)"},
        TBadLine{"rigAlone", "rig", "rig needs a hamlib model number and a port, as rig:2:localhost:4532"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tonkarel::keying
