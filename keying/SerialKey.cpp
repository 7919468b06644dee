#include "keying/SerialKey.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "keying/DeviceAccess.h"

namespace tonkarel::keying {
namespace {

int Bit(TModemLine line) { return line == TModemLine::Rts ? TIOCM_RTS : TIOCM_DTR; }

std::string LineName(int bits) {
    if (bits == (TIOCM_RTS | TIOCM_DTR)) return "RTS and DTR";
    return bits == TIOCM_RTS ? "RTS" : "DTR";
}

class TPortLines final : public TModemLines {
public:
    explicit TPortLines(int fd) : fd_(fd) {}
    ~TPortLines() override { ::close(fd_); }

    std::optional<int> Raise(int lineBits) override { return Control(TIOCMBIS, lineBits); }
    std::optional<int> Lower(int lineBits) override { return Control(TIOCMBIC, lineBits); }

private:
    std::optional<int> Control(unsigned long request, int lineBits) {
        if (::ioctl(fd_, request, &lineBits) == 0) return std::nullopt;
        return errno;
    }
    int fd_;
};

}  // namespace

bool HangUpUnkeys(const TSerialKeyLine& line) {
    return std::none_of(line.Lines.begin(), line.Lines.end(), [](const TSerialLine& each) { return each.Inverted; });
}

TSerialKey::TSerialKey(std::unique_ptr<TModemLines> lines, TSerialKeyLine config)
    : lines_(std::move(lines)), config_(std::move(config)) {
    // A line that is not named is lowered too: the port raised it on open, and a lowered line keys
    // nothing on an interface wired the usual way.
    int named = 0;
    for (const TSerialLine& line : config_.Lines) named |= Bit(line.Line);
    const int unnamed = (TIOCM_RTS | TIOCM_DTR) & ~named;
    if (unnamed != 0)
        if (const auto error = lines_->Lower(unnamed)) {
            opened_ =
                TKeyError{"cannot lower " + LineName(unnamed) + " of serial port " + config_.Device + ": " +
                              std::strerror(*error),
                          *error == ENOTTY || *error == EINVAL ? "it has no modem lines; name a real serial port" : ""};
            return;
        }
    opened_ = Drive(false);
}

TSerialKey::~TSerialKey() {
    if (!opened_) Drive(false);
}

std::optional<TKeyError> TSerialKey::Drive(bool keyed) {
    int raise = 0;
    int lower = 0;
    for (const TSerialLine& line : config_.Lines) (keyed != line.Inverted ? raise : lower) |= Bit(line.Line);
    // Lower before raising, so that two lines never both stand keyed in between.
    for (const auto& [bits, up] : {std::pair{lower, false}, std::pair{raise, true}}) {
        if (bits == 0) continue;
        if (const auto error = up ? lines_->Raise(bits) : lines_->Lower(bits))
            return TKeyError{
                "cannot " + std::string(up ? "raise " : "lower ") + LineName(bits) + " of serial port " +
                    config_.Device + " to " + (keyed ? "key" : "unkey") + ": " + std::strerror(*error),
                *error == ENOTTY || *error == EINVAL ? "it has no modem lines; name a real serial port" : ""};
    }
    return std::nullopt;
}

TOpenedKey OpenSerialKey(const TSerialKeyLine& line) {
    const int fd = ::open(line.Device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY)
            return {nullptr, TKeyError{"cannot open serial port " + line.Device + ": another program holds it",
                                       "one program at a time keys a transmitter; stop the other first"}};
        return {nullptr, DeviceOpenError("serial port", line.Device, errno,
                                         "KERNEL==\"ttyUSB*\", GROUP=\"dialout\", MODE=\"0660\"")};
    }
    // No other program opens the port while we hold it (an open raises its lines).
    ::ioctl(fd, TIOCEXCL);
    // With HUPCL the kernel drops both lines as the port closes, however the program ends (a crash,
    // kill -9): "not keyed" for lines keyed high. An inverted line would be dropped to "keyed", so
    // then the lines stay where the key last put them.
    if (termios settings{}; ::tcgetattr(fd, &settings) == 0) {
        if (HangUpUnkeys(line))
            settings.c_cflag |= HUPCL;
        else
            settings.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
    auto key = std::make_unique<TSerialKey>(std::make_unique<TPortLines>(fd), line);
    if (key->Opened()) return {nullptr, key->Opened()};
    return {std::move(key), std::nullopt};
}

}  // namespace tonkarel::keying
