/*
 * Drives one GPIO line as the transmitter's key. OpenGpioKey opens the chip, finds the line on it
 * and requests it as an output, and only then builds the key object, which takes over the chip; a
 * failure on the way returns an error and the chip is closed. Keying and unkeying both end in one
 * write to the requested line.
 */
#include "keying/GpioKey.h"

#include <gpiod.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "keying/DeviceAccess.h"

namespace tonkarel::keying {
namespace {

constexpr std::string_view GpioUdevRule =
    "SUBSYSTEM==\"gpio\", KERNEL==\"gpiochip*\", GROUP=\"gpio\", MODE=\"0660\" in /etc/udev/rules.d/90-gpio.rules";

struct TChipClose {
    void operator()(gpiod_chip* chip) const { gpiod_chip_close(chip); }
};
using TChip = std::unique_ptr<gpiod_chip, TChipClose>;

// Only for the error text, which needs a path it can stat: "gpiochip0" becomes "/dev/gpiochip0".
// The open itself gets the chip as written.
std::string ChipPath(const std::string& chip) { return chip.starts_with('/') ? chip : "/dev/" + chip; }

class TGpioKey final : public TTransmitterKey {
public:
    TGpioKey(TChip chip, gpiod_line* line, TGpioKeyLine config)
        : chip_(std::move(chip)), line_(line), config_(std::move(config)) {}
    // The order matters: the line must still be requested when it is unkeyed, and it belongs to
    // the chip, which chip_ closes only after this body has run.
    ~TGpioKey() override {
        Unkey();
        gpiod_line_release(line_);
    }
    std::optional<TKeyError> Key() override { return Drive(true); }
    std::optional<TKeyError> Unkey() override { return Drive(false); }

private:
    // Active low is the request's flag: 1 is always "keyed".
    std::optional<TKeyError> Drive(bool keyed) {
        if (gpiod_line_set_value(line_, keyed ? 1 : 0) == 0) return std::nullopt;
        return TKeyError{"cannot " + std::string(keyed ? "key" : "unkey") + " through GPIO line " +
                             std::to_string(config_.Offset) + " of " + config_.Chip + ": " + std::strerror(errno),
                         {}};
    }

    TChip chip_;
    gpiod_line* line_;
    TGpioKeyLine config_;
};

}  // namespace

TOpenedKey OpenGpioKey(const TGpioKeyLine& config) {
    TChip chip(gpiod_chip_open_lookup(config.Chip.c_str()));
    if (!chip) {
        // Saved before the strings are built, since allocating or a further system call may change
        // errno.
        const int error = errno;
        return {nullptr, DeviceOpenError("GPIO chip", ChipPath(config.Chip), error, GpioUdevRule)};
    }
    gpiod_line* line = gpiod_chip_get_line(chip.get(), config.Offset);
    if (line == nullptr)
        return {nullptr, TKeyError{"GPIO chip " + config.Chip + " has no line " + std::to_string(config.Offset),
                                   "'gpioinfo " + config.Chip + "' lists its lines"}};
    // With the active-low flag the values are logical: the initial 0 below puts the pin high, and
    // keying with 1 pulls it low.
    const int flags = config.ActiveLow ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0;
    // The line is an output from the request on, and inactive ("not keyed") from its first moment.
    if (gpiod_line_request_output_flags(line, "tonkarel", flags, 0) != 0) {
        const int error = errno;
        return {nullptr, TKeyError{"cannot use GPIO line " + std::to_string(config.Offset) + " of " + config.Chip +
                                       ": " + std::strerror(error),
                                   error == EBUSY ? "another program holds it ('gpioinfo " + config.Chip + "' names it)"
                                                  : std::string()}};
    }
    return {std::make_unique<TGpioKey>(std::move(chip), line, config), std::nullopt};
}

}  // namespace tonkarel::keying
