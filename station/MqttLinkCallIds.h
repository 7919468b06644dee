#pragma once
// The ids of the calls the MQTT link has handed to the station, so that a call the broker delivers
// twice (QoS 1 delivers at least once: a delivery whose acknowledgement was lost comes again with
// the next session) is sent once. Kept for the station's run, the most recent MaxIds of them; the
// station's database holds the lasting record of ids once it keeps them.
// Logic thread only.

#include <cstddef>
#include <deque>
#include <set>
#include <string>
#include <string_view>

namespace tonkarel::station {

class TMqttCallIds {
public:
    static constexpr std::size_t MaxIds = 10000;

    // True the first time an id is seen: the call is to be queued. An empty id is always new.
    bool TakeNew(std::string_view id);

private:
    std::set<std::string, std::less<>> known_;
    std::deque<std::string> order_;
};

}  // namespace tonkarel::station
