/*
 * Maps a sidebar section to its group, glyph and shortcut digit, and a group to its heading.
 * Groups, headings and glyphs come from switches, while the digit follows the section's place in
 * kAllSidebarSections, so reordering that array changes the shortcuts.
 */
#include "ui/sections/SidebarSections.h"

#include <algorithm>

namespace vandrel {

std::string_view sidebarGroupTitle(SidebarGroup group) {
    switch (group) {
        case SidebarGroup::work: return "РАБОТА";
        case SidebarGroup::control: return "КОНТРОЛЬ";
    }
    return "РАБОТА";
}

SidebarGroup sidebarGroup(SidebarSection section) {
    switch (section) {
        case SidebarSection::overview:
        case SidebarSection::queue:
        case SidebarSection::sources:
        case SidebarSection::destinations: return SidebarGroup::work;
        case SidebarSection::retention:
        case SidebarSection::history:
        case SidebarSection::settings: return SidebarGroup::control;
    }
    // Reached only by a value outside the enumerators above.
    return SidebarGroup::work;
}

std::string_view sidebarSymbol(SidebarSection section) {
    switch (section) {
        case SidebarSection::overview: return "rectangle.grid.1x2";
        case SidebarSection::queue: return "list.number";
        case SidebarSection::sources: return "folder.badge.gearshape";
        case SidebarSection::destinations: return "externaldrive.connected.to.line.below";
        case SidebarSection::retention: return "archivebox";
        case SidebarSection::history: return "clock.arrow.circlepath";
        case SidebarSection::settings: return "gearshape";
    }
    return "rectangle.grid.1x2";
}

int sidebarShortcutDigit(SidebarSection section) {
    const auto* at = std::find(kAllSidebarSections.begin(), kAllSidebarSections.end(), section);
    // The offset is zero-based, so the third element has offset 2 and gets 3.
    return static_cast<int>(at - kAllSidebarSections.begin()) + 1;
}

}  // namespace vandrel
