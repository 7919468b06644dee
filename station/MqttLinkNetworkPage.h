#pragma once
// A call for other stations: `POST /api/calls` with `"stations":["north","south"]` or
// `"network":true` is published to those stations' topics (or to every station's) instead of
// queued here. The payload is the body without those two fields, carrying an "id" (the body's,
// or one drawn here), so that a retry after an unanswered publish pages nobody twice.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/ApiRequests.h"

namespace tonkarel::station {

struct TNetworkPage {
    std::vector<std::string> Topics;
    nlohmann::json Payload;
    std::string Id;
};

// Nothing when the body pages only this station; else the page, or why it is refused.
std::optional<TParsed<TNetworkPage>> ParseNetworkPage(std::string_view body);

// A fresh call id: 32 hexadecimal digits from the system's random source.
std::string NewCallId();

}  // namespace tonkarel::station
