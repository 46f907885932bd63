#pragma once
// The shell's routes, in their order (the sidebar's), with their raw values: the Russian
// section titles, kept in user defaults under "vandrelRoute" and shown verbatim. Plain C++:
// the start-up order reads them before any Qt object.
#include <array>
#include <optional>
#include <string_view>

#include "support/Unicode.h"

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

// The route whose raw value is canonically equivalent to `raw` (a decomposed "й" counts as
// the precomposed one); any other text (another case, extra spaces, empty) gives nothing.
inline std::optional<VandrelRoute> vandrelRouteFromRaw(std::string_view raw) {
    for (VandrelRoute route : kVandrelRoutes)
        if (unicode::canonicallyEqual(rawValue(route), raw)) return route;
    return std::nullopt;
}

// The user-defaults key of the route and the route when none (or an unknown one) is stored.
inline constexpr std::string_view kVandrelRouteKey = "vandrelRoute";
inline constexpr VandrelRoute kDefaultVandrelRoute = VandrelRoute::archive;

}  // namespace vandrel
