#include "keying/TransmitterKey.h"

#include "keying/Cm108Key.h"
#include "keying/GpioKey.h"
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

struct TOpener {
    TOpenedKey operator()(const TNoKeyLine&) const { return {std::make_unique<TNoKey>(), std::nullopt}; }
    TOpenedKey operator()(const TSerialKeyLine& line) const { return OpenSerialKey(line); }
    TOpenedKey operator()(const TCm108KeyLine& line) const { return OpenCm108Key(line); }
    TOpenedKey operator()(const TGpioKeyLine& line) const { return OpenGpioKey(line); }
    TOpenedKey operator()(const TRigKeyLine& line) const { return OpenRigKey(line); }
};

}  // namespace

TOpenedKey OpenTransmitterKey(const TKeyLine& line) { return std::visit(TOpener{}, line); }

}  // namespace tonkarel::keying
