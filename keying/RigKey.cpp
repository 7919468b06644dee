#include "keying/RigKey.h"

#include <hamlib/rig.h>

#include <memory>
#include <mutex>

namespace tonkarel::keying {
namespace {

// How long one command may take, and how often it is tried: a rig that does not answer fails
// the key quickly instead of holding the stream.
constexpr const char* CommandTimeoutMs = "1000";
constexpr const char* CommandRetries = "1";

struct TRigDelete {
    void operator()(RIG* rig) const { rig_cleanup(rig); }
};
using TRig = std::unique_ptr<RIG, TRigDelete>;

std::string Where(const TRigKeyLine& line) { return "rig model " + std::to_string(line.Model) + " at " + line.Port; }

std::string Fix(const TRigKeyLine& line) {
    if (line.Model == RigctldModel)
        return "is rigctld running and listening there (rigctld -m MODEL -r DEVICE -t PORT)?";
    return "check the model ('rigctl --list') and the port, and that no other program holds it";
}

// hamlib's short text for an error code (rigerror also carries its debug trace).
std::string ErrorText(int code) {
    std::string text = rigerror2(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

void SetConf(RIG* rig, const char* name, const char* value) {
    const token_t token = rig_token_lookup(rig, name);
    if (token != RIG_CONF_END) rig_set_conf(rig, token, value);
}

// rigctld answers PTT with "Invalid parameter" (or not available) when its rig has no PTT control.
bool NoPttControl(const TRigKeyLine& line, int code) {
    return line.Model == RigctldModel && (code == -RIG_EINVAL || code == -RIG_ENAVAIL || code == -RIG_ENIMPL);
}

// The link to the rig failed, rather than the rig refusing.
bool LinkFailed(int code) { return code == -RIG_EIO || code == -RIG_ETIMEOUT || code == -RIG_EPROTO; }

class TRigKey final : public TTransmitterKey {
public:
    TRigKey(TRig rig, TRigKeyLine config) : rig_(std::move(rig)), config_(std::move(config)) {}
    ~TRigKey() override {
        // A rig that stopped answering is not kept waiting for once more.
        if (mayBeKeyed_ && !linkFailed_) Unkey();
        rig_close(rig_.get());
    }

    std::optional<TKeyError> Key() override { return Set(RIG_PTT_ON); }
    std::optional<TKeyError> Unkey() override { return Set(RIG_PTT_OFF); }

    std::optional<bool> ReadBack() override {
        ptt_t ptt = RIG_PTT_OFF;
        if (rig_get_ptt(rig_.get(), RIG_VFO_CURR, &ptt) != RIG_OK) return std::nullopt;
        return ptt != RIG_PTT_OFF;
    }

    bool NeedsChecking() const override { return true; }

    std::optional<TKeyError> Check() override {
        ptt_t ptt = RIG_PTT_OFF;
        const int result = rig_get_ptt(rig_.get(), RIG_VFO_CURR, &ptt);
        if (result == RIG_OK || !LinkFailed(result)) return std::nullopt;
        linkFailed_ = true;
        return TKeyError{"lost " + Where(config_) + ": it does not answer (" + ErrorText(result) + ")", Fix(config_)};
    }

    std::optional<TKeyError> Reconnect() override {
        rig_close(rig_.get());
        if (const int result = rig_open(rig_.get()); result != RIG_OK)
            return TKeyError{"cannot open " + Where(config_) + " again through hamlib: " + ErrorText(result),
                             Fix(config_)};
        linkFailed_ = false;
        return std::nullopt;
    }

    std::optional<TKeyError> Set(ptt_t ptt) {
        if (ptt != RIG_PTT_OFF) mayBeKeyed_ = true;
        const int result = rig_set_ptt(rig_.get(), RIG_VFO_CURR, ptt);
        if (result == RIG_OK) {
            if (ptt == RIG_PTT_OFF) mayBeKeyed_ = false;
            return std::nullopt;
        }
        linkFailed_ = linkFailed_ || LinkFailed(result);
        const std::string what = "cannot " + std::string(ptt == RIG_PTT_OFF ? "unkey " : "key ") + Where(config_);
        if (NoPttControl(config_, result))
            return TKeyError{what + ": rigctld's rig has no PTT control (" + ErrorText(result) + ")",
                             "start rigctld with -P RIG (PTT by CAT command) or the PTT type the rig has"};
        return TKeyError{what + " through hamlib: " + ErrorText(result), Fix(config_)};
    }

private:
    TRig rig_;
    TRigKeyLine config_;
    bool mayBeKeyed_ = true;  // until an unkey has gone through
    bool linkFailed_ = false;
};

}  // namespace

TOpenedKey OpenRigKey(const TRigKeyLine& line) {
    // hamlib reports on standard error by default; our messages say what went wrong instead.
    static std::once_flag quiet;
    std::call_once(quiet, [] { rig_set_debug(RIG_DEBUG_NONE); });

    TRig rig(rig_init(static_cast<rig_model_t>(line.Model)));
    if (!rig)
        return {nullptr, TKeyError{"hamlib knows no rig model " + std::to_string(line.Model),
                                   "'rigctl --list' lists the models; 2 is a running rigctld"}};
    SetConf(rig.get(), "rig_pathname", line.Port.c_str());
    SetConf(rig.get(), "timeout", CommandTimeoutMs);
    SetConf(rig.get(), "retry", CommandRetries);
    if (const int result = rig_open(rig.get()); result != RIG_OK)
        return {nullptr, TKeyError{"cannot open " + Where(line) + " through hamlib: " + ErrorText(result), Fix(line)}};
    auto key = std::make_unique<TRigKey>(std::move(rig), line);
    if (auto error = key->Set(RIG_PTT_OFF)) return {nullptr, std::move(error)};
    return {std::move(key), std::nullopt};
}

}  // namespace tonkarel::keying
