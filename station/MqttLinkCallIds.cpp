/*
 * Keeps the same ids in a set for lookup and in a queue for age, so the oldest is forgotten first.
 */
#include "station/MqttLinkCallIds.h"

namespace tonkarel::station {

bool TMqttCallIds::TakeNew(std::string_view id) {
    if (id.empty()) return true;
    if (known_.contains(id)) return false;
    known_.emplace(id);
    order_.emplace_back(id);
    if (order_.size() > MaxIds) {
        known_.erase(order_.front());
        order_.pop_front();
    }
    return true;
}

}  // namespace tonkarel::station
