#include "keying/ExitUnkey.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace tonkarel::keying {
namespace {

// The keys open in this process: the one piece of state the exit handler can reach.
struct TOpenKeys {
    std::mutex Lock;
    std::vector<TTransmitterKey*> Keys;
};

// Made before the exit handler is installed, so that it is destroyed only after the handler ran.
TOpenKeys& OpenKeys() {
    static TOpenKeys keys;
    return keys;
}

}  // namespace

void UnkeyListedKeys() {
    std::vector<TTransmitterKey*> keys;
    {
        std::lock_guard lock(OpenKeys().Lock);
        keys.swap(OpenKeys().Keys);
    }
    for (TTransmitterKey* key : keys) key->Unkey();
}

TExitUnkey::TExitUnkey(TTransmitterKey& key) : key_(key) {
    OpenKeys();
    static std::once_flag installed;
    std::call_once(installed, [] { std::atexit(UnkeyListedKeys); });
    std::lock_guard lock(OpenKeys().Lock);
    OpenKeys().Keys.push_back(&key_);
}

TExitUnkey::~TExitUnkey() {
    std::lock_guard lock(OpenKeys().Lock);
    auto& keys = OpenKeys().Keys;
    keys.erase(std::remove(keys.begin(), keys.end(), &key_), keys.end());
}

}  // namespace tonkarel::keying
