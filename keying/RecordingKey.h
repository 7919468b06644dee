#pragma once
// The recording fake of the tests: every key and unkey with the moment it happened (on a clock
// the test gives, such as the stream's played position), failures on request, and whether it was
// destroyed while keyed.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "keying/TransmitterKey.h"

namespace tonkarel::keying {

struct TKeyRecord {
    struct TEvent {
        bool Keyed;
        std::uint64_t At;
        bool operator==(const TEvent&) const = default;
    };
    std::vector<TEvent> Events;  // calls that succeeded
    std::function<std::uint64_t()> Clock = [] { return std::uint64_t{0}; };
    // Where the stream stood, as handed to the device, at each key (when the test gives it).
    std::function<std::uint64_t()> Handed;
    std::vector<std::uint64_t> HandedAt;
    int FailKeyCall = 0;     // this Key() call (counting from 1) fails; 0: none
    int FailUnkeyCall = 0;   // likewise for Unkey()
    int FailUnkeysFrom = 0;  // every Unkey() from this call on fails, as with a rig gone away; 0: none
    bool Checked = false;    // asked now and then whether it answers, as a rig is
    bool Answers = true;     // what Check() finds
    int CheckCalls = 0;
    int ReconnectCalls = 0;
    int KeyCalls = 0;
    int UnkeyCalls = 0;
    bool Keyed = false;
    bool DrivesTransmitter = true;  // false: behaves as vox or none
    bool DestroyedKeyed = false;
    bool Destroyed = false;
};

class TRecordingKey final : public TTransmitterKey {
public:
    explicit TRecordingKey(std::shared_ptr<TKeyRecord> record) : record_(std::move(record)) {}
    ~TRecordingKey() override;

    std::optional<TKeyError> Key() override;
    std::optional<TKeyError> Unkey() override;
    std::optional<bool> ReadBack() override { return record_->Keyed; }
    bool Keys() const override { return record_->DrivesTransmitter; }
    bool NeedsChecking() const override { return record_->Checked; }
    std::optional<TKeyError> Check() override;
    std::optional<TKeyError> Reconnect() override;

private:
    std::shared_ptr<TKeyRecord> record_;
};

}  // namespace tonkarel::keying
