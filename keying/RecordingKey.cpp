/*
 * Writes key, unkey, check and reconnect calls into a record shared with the test, which can still
 * read it once the key is gone, and fails the calls the record picks out.
 */
#include "keying/RecordingKey.h"

namespace tonkarel::keying {

TRecordingKey::~TRecordingKey() {
    record_->Destroyed = true;
    record_->DestroyedKeyed = record_->Keyed;
}

std::optional<TKeyError> TRecordingKey::Key() {
    // Counted before the compare, so the first call is 1 and a FailKeyCall of 0 matches none; a
    // refused call leaves Keyed and Events as they were.
    if (++record_->KeyCalls == record_->FailKeyCall)
        return TKeyError{"the recording key refuses to key", "the test asked it to"};
    record_->Keyed = true;
    record_->Events.push_back({true, record_->Clock()});
    if (record_->Handed) record_->HandedAt.push_back(record_->Handed());
    return std::nullopt;
}

std::optional<TKeyError> TRecordingKey::Unkey() {
    ++record_->UnkeyCalls;
    // With FailUnkeyCall 0 and FailUnkeysFrom 2, the first unkey succeeds and later ones fail.
    if (record_->UnkeyCalls == record_->FailUnkeyCall ||
        (record_->FailUnkeysFrom != 0 && record_->UnkeyCalls >= record_->FailUnkeysFrom))
        return TKeyError{"the recording key refuses to unkey", "the test asked it to"};
    record_->Keyed = false;
    record_->Events.push_back({false, record_->Clock()});
    return std::nullopt;
}

std::optional<TKeyError> TRecordingKey::Check() {
    ++record_->CheckCalls;
    if (record_->Answers) return std::nullopt;
    return TKeyError{"the recording key does not answer", "the test asked it not to"};
}

std::optional<TKeyError> TRecordingKey::Reconnect() {
    ++record_->ReconnectCalls;
    return std::nullopt;
}

}  // namespace tonkarel::keying
