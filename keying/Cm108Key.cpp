/*
 * Keys a transmitter by writing 5-byte reports to a hidraw device. Opening uses the device named
 * in the line or searches sysfs for a known chip, then sends a "not keyed" report before handing
 * the key out, so a caller never gets one whose pin has not been set. The key object owns the
 * descriptor; its Key and Unkey both go through Drive, which remembers the last state written
 * successfully. Destroying the key releases the transmitter if need be and closes the device.
 */
#include "keying/Cm108Key.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "keying/DeviceAccess.h"

namespace tonkarel::keying {
namespace {

struct TUsbId {
    std::uint32_t Vendor;
    std::uint32_t Product;
};

// C-Media CM108, CM108AH, CM108B, CM109, CM119, CM119A, CM119B and the SSS chips that copy their
// GPIO report.
constexpr std::array<TUsbId, 11> Cm108Chips{{{0x0d8c, 0x0008},
                                             {0x0d8c, 0x000c},
                                             {0x0d8c, 0x000d},
                                             {0x0d8c, 0x000e},
                                             {0x0d8c, 0x0012},
                                             {0x0d8c, 0x0013},
                                             {0x0d8c, 0x013a},
                                             {0x0d8c, 0x013c},
                                             {0x0c76, 0x1605},
                                             {0x0c76, 0x1607},
                                             {0x0c76, 0x160b}}};

constexpr std::string_view Cm108UdevRule =
    "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"0d8c\", GROUP=\"audio\", MODE=\"0660\" "
    "in /etc/udev/rules.d/90-cm108.rules (then plug the device in again)";

// "HID_ID=0003:00000D8C:0000000C" of the device's uevent.
std::optional<TUsbId> HidId(const std::filesystem::path& uevent) {
    // A file that cannot be opened yields no lines, so the device simply has no id and the search
    // moves on.
    std::ifstream in(uevent);
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with("HID_ID=")) continue;
        unsigned bus = 0, vendor = 0, product = 0;
        // The 7 skips "HID_ID=". The sample line gives bus 3, vendor 0x0d8c and product 0x000c,
        // leading zeros making no difference; fewer than three numbers do not count as an id.
        if (std::sscanf(line.c_str() + 7, "%x:%x:%x", &bus, &vendor, &product) == 3) return TUsbId{vendor, product};
    }
    return std::nullopt;
}

class TCm108Key final : public TTransmitterKey {
public:
    TCm108Key(int fd, TCm108KeyLine config) : fd_(fd), config_(std::move(config)) {}
    // Unkeying must come before the close, as it writes through the same descriptor. An error at
    // this point is dropped, there being no caller to return it to.
    ~TCm108Key() override {
        if (keyed_) Unkey();
        ::close(fd_);
    }
    std::optional<TKeyError> Key() override { return Drive(true); }
    std::optional<TKeyError> Unkey() override { return Drive(false); }

    std::optional<TKeyError> Drive(bool keyed) {
        // The comparison acts as an exclusive or: keyed drives the pin high normally and low when
        // the line is inverted, and not keyed does the reverse.
        const auto report = Cm108Report(config_.Pin, keyed != config_.Inverted);
        const ssize_t written = ::write(fd_, report.data(), report.size());
        // keyed_ changes after a complete write and not otherwise, so a failed unkey still counts
        // as keyed and the destructor tries once more.
        if (written == static_cast<ssize_t>(report.size())) {
            keyed_ = keyed;
            return std::nullopt;
        }
        // errno has a meaning here just when write returned -1; a short write sets none, so it
        // gets its own text.
        const std::string cause = written < 0 ? std::strerror(errno) : "the report was cut short";
        return TKeyError{"cannot " + std::string(keyed ? "key" : "unkey") + " through GPIO " +
                             std::to_string(config_.Pin) + " of CM108 device " + config_.Device + ": " + cause,
                         "is it a CM108/CM119 chip, and still plugged in?"};
    }

private:
    int fd_;
    TCm108KeyLine config_;
    bool keyed_ = true;  // until the first report says otherwise
};

}  // namespace

std::array<std::uint8_t, 5> Cm108Report(int pin, bool high) {
    // Pins count from 1 and bits from 0, so pin must be 1 to 8. Pin 3 gives 0x04: the report is 00
    // 00 04 04 00 for high and 00 00 00 04 00 for low. The direction bit is set in both cases,
    // because low must be driven too.
    const auto bit = static_cast<std::uint8_t>(1u << (pin - 1));
    return {0x00, 0x00, static_cast<std::uint8_t>(high ? bit : 0), bit, 0x00};
}

std::optional<std::string> FindCm108(const std::filesystem::path& sysRoot) {
    std::error_code error;
    std::vector<std::string> names;
    // With the error code passed in, a missing hidraw folder gives an empty loop instead of an
    // exception, and the search ends with nothing found.
    for (const auto& entry : std::filesystem::directory_iterator(sysRoot / "class" / "hidraw", error))
        names.push_back(entry.path().filename().string());
    // hidraw2 before hidraw10.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Shorter names go first and equal lengths compare as text, which is numeric order for
        // names that differ in their number; plain text order would put hidraw10 first. The choice
        // among several chips thus does not hang on directory order.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const std::string& name : names) {
        const auto id = HidId(sysRoot / "class" / "hidraw" / name / "device" / "uevent");
        // Vendor and product must match as a pair, since one vendor id also covers chips that are
        // not in the table.
        if (id && std::any_of(Cm108Chips.begin(), Cm108Chips.end(), [&](const TUsbId& chip) {
                return chip.Vendor == id->Vendor && chip.Product == id->Product;
            }))
            return "/dev/" + name;
    }
    return std::nullopt;
}

TOpenedKey OpenCm108Key(const TCm108KeyLine& line) {
    // Worked on as a copy so that a device found by the search can be filled in, and later named
    // in the key's error messages.
    TCm108KeyLine config = line;
    if (config.Device.empty()) {
        const auto found = FindCm108();
        if (!found)
            return {nullptr, TKeyError{"no CM108/CM119 USB sound chip found among the hidraw devices",
                                       "plug it in, or name its device as cm108:/dev/hidrawN"}};
        config.Device = *found;
    }
    const int fd = ::open(config.Device.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return {nullptr, DeviceOpenError("CM108 device", config.Device, errno, Cm108UdevRule)};
    // From here the key owns the descriptor, so the failure return below closes it as well.
    auto key = std::make_unique<TCm108Key>(fd, config);
    // If this first report fails, keyed_ is still true, so destroying the key tries to unkey again
    // before closing.
    if (auto error = key->Drive(false)) return {nullptr, std::move(error)};
    return {std::move(key), std::nullopt};
}

}  // namespace tonkarel::keying
