#include "keying/TransmitterKey.h"

#include "keying/Cm108Key.h"
#include "keying/ExitUnkey.h"
#include "keying/GpioKey.h"
#include "keying/KeyLock.h"
#include "keying/RigKey.h"
#include "keying/SerialKey.h"

namespace tonkarel::keying {
namespace {

// vox and none: nothing to drive; the lead-in and tail are still sent.
class TNoKey final : public TTransmitterKey {
public:
    std::optional<TKeyError> Key() override { return std::nullopt; }
    std::optional<TKeyError> Unkey() override { return std::nullopt; }
    bool Keys() const override { return false; }
};

// A key with its lock, unkeyed at exit while it lives: the key goes first, unkeying, and only
// then the lock.
class TLockedKey final : public TTransmitterKey {
public:
    TLockedKey(TKeyLock lock, std::unique_ptr<TTransmitterKey> key) : lock_(std::move(lock)), key_(std::move(key)) {}

    std::optional<TKeyError> Key() override { return key_->Key(); }
    std::optional<TKeyError> Unkey() override { return key_->Unkey(); }
    std::optional<bool> ReadBack() override { return key_->ReadBack(); }
    bool Keys() const override { return key_->Keys(); }
    bool NeedsChecking() const override { return key_->NeedsChecking(); }
    std::optional<TKeyError> Check() override { return key_->Check(); }
    std::optional<TKeyError> Reconnect() override { return key_->Reconnect(); }

private:
    TKeyLock lock_;
    std::unique_ptr<TTransmitterKey> key_;
    TExitUnkey exitUnkey_{*key_};
};

struct TOpener {
    TOpenedKey operator()(const TNoKeyLine&) const { return {std::make_unique<TNoKey>(), std::nullopt}; }
    TOpenedKey operator()(const TSerialKeyLine& line) const { return OpenSerialKey(line); }
    TOpenedKey operator()(const TCm108KeyLine& line) const { return OpenCm108Key(line); }
    TOpenedKey operator()(const TGpioKeyLine& line) const { return OpenGpioKey(line); }
    TOpenedKey operator()(const TRigKeyLine& line) const { return OpenRigKey(line); }
};

}  // namespace

TOpenedKey OpenTransmitterKey(const TKeyLine& line) {
    // The lock comes before the device: opening a serial port raises its lines, and a key driven
    // to "not keyed" would unkey the holder's transmission.
    TTakenKeyLock lock = TakeKeyLock(line);
    if (lock.Error) return {nullptr, std::move(lock.Error)};
    TOpenedKey opened = std::visit(TOpener{}, line);
    if (opened.Error || !lock.Lock.Held()) return opened;
    return {std::make_unique<TLockedKey>(std::move(lock.Lock), std::move(opened.Key)), std::nullopt};
}

}  // namespace tonkarel::keying
