// A serial key on a port of its own: a pseudo-terminal whose modem lines the LD_PRELOAD stand-in
// answers (this program runs with it loaded). HUPCL, so that the kernel drops the lines however
// the program ends, unless a line is inverted; the port held for this process alone.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "StandInPort.h"
#include "keying/SerialKey.h"
#include "keying/TransmitterKey.h"

namespace tonkarel::keying {
namespace {

namespace fs = std::filesystem;

struct THangUpCase {
    const char* Name;
    const char* Lines;  // after serial:DEVICE:
    bool HangUp;
};

class SerialPort : public testing::TestWithParam<THangUpCase> {};

TEST_P(SerialPort, KeepsHangUpUnlessALineIsInvertedAndHoldsThePortAlone) {
    const fs::path log = fs::temp_directory_path() / ("tonkarel-modem-" + std::to_string(::getpid()) + ".log");
    test::TStandInPort port(log);
    // Whatever the last user left: the key sets it as its lines need.
    {
        const int fd = ::open(port.Device().c_str(), O_RDWR | O_NOCTTY);
        termios settings{};
        ASSERT_EQ(::tcgetattr(fd, &settings), 0);
        if (GetParam().HangUp)
            settings.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
        else
            settings.c_cflag |= HUPCL;
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &settings), 0);
        ::close(fd);
    }
    const std::string line = "serial:" + port.Device() + ":" + GetParam().Lines;
    TOpenedKey opened = OpenSerialKey(std::get<TSerialKeyLine>(*ParseKeyLine(line).Line));
    ASSERT_FALSE(opened.Error) << opened.Error->Line();

    const int other = ::open(port.Device().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0) << "root opens an exclusive port all the same";
    termios settings{};
    ASSERT_EQ(::tcgetattr(other, &settings), 0);
    EXPECT_EQ((settings.c_cflag & HUPCL) != 0, GetParam().HangUp);
    int exclusive = 0;
    ASSERT_EQ(::ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1) << "TIOCEXCL";
    ::close(other);

    ASSERT_FALSE(opened.Key->Key());
    // The cases that keep HUPCL key with RTS raised, the others with it lowered.
    EXPECT_EQ(port.Rts(), GetParam().HangUp) << "keyed";
    opened.Key.reset();
    EXPECT_EQ(port.Rts(), !GetParam().HangUp) << "unkeyed as it went";
    fs::remove(log);
}

INSTANTIATE_TEST_SUITE_P(Table, SerialPort,
                         testing::Values(THangUpCase{"rts", "RTS", true}, THangUpCase{"rtsAndDtr", "RTS,DTR", true},
                                         THangUpCase{"notRts", "-RTS", false},
                                         THangUpCase{"dtrNotRts", "DTR,-RTS", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tonkarel::keying
