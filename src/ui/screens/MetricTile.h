#pragma once
// One figure of a panel's tile row: its title, its value as shown and the name of the colour
// token its value is drawn in.
#include <string>

namespace vandrel {

struct MetricTile {
    std::string title;
    std::string value;
    std::string tone = "textPrimary";  // a colour token's name
    bool operator==(const MetricTile&) const = default;
};

}  // namespace vandrel
