#pragma once
// The web page's files, built into the program.

#include <span>
#include <string_view>

namespace tonkarel::station {

struct TWebAsset {
    std::string_view Path;  // as requested, "/" for the page itself
    std::string_view ContentType;
    std::string_view Body;
};

std::span<const TWebAsset> WebAssets();

}  // namespace tonkarel::station
