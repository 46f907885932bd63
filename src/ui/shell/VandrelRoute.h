#pragma once
// The shell's routes, in their order, with their raw values (the text kept in user defaults
// under "vandrelRoute"). Plain C++: the start-up order reads them before any Qt object.
#include <array>
#include <optional>
#include <string_view>

namespace vandrel {

enum class VandrelRoute { archive, queue, disks, catalog, settings };

inline constexpr std::array<VandrelRoute, 5> kVandrelRoutes = {VandrelRoute::archive, VandrelRoute::queue,
                                                              VandrelRoute::disks, VandrelRoute::catalog,
                                                              VandrelRoute::settings};

constexpr std::string_view rawValue(VandrelRoute route) {
    switch (route) {
        case VandrelRoute::archive: return "Архивирование";
        case VandrelRoute::queue: return "Очередь";
        case VandrelRoute::disks: return "Диски";
        case VandrelRoute::catalog: return "Каталог";
        case VandrelRoute::settings: return "Настройки";
    }
    return "Архивирование";
}

// Exactly one of the raw values; anything else gives nothing.
constexpr std::optional<VandrelRoute> vandrelRouteFromRaw(std::string_view raw) {
    for (VandrelRoute route : kVandrelRoutes)
        if (rawValue(route) == raw) return route;
    return std::nullopt;
}

// The user-defaults key of the route and the route when none (or an unknown one) is stored.
inline constexpr std::string_view kVandrelRouteKey = "vandrelRoute";
inline constexpr VandrelRoute kDefaultVandrelRoute = VandrelRoute::archive;

}  // namespace vandrel
