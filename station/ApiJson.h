#pragma once
// The station's records as the API shows them.

#include <nlohmann/json.hpp>

#include <string_view>

#include "station/StationRecords.h"

namespace tonkarel::station {

nlohmann::json EntryJson(const TEntry& entry);
nlohmann::json ContactJson(const TContact& contact);
nlohmann::json ErrorJson(std::string_view text);

}  // namespace tonkarel::station
