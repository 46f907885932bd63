#pragma once
// How the sidebar of the layout by sections shows each section (the sections themselves, their
// titles and order are SidebarSection in model/DisplayTexts.h): its symbol, the group its row
// stands under ("РАБОТА" for the first four, "КОНТРОЛЬ" for the other three) and the digit of
// its Ctrl shortcut, its position in kAllSidebarSections counted from 1. Qt-free.
#include <array>
#include <string_view>

#include "model/DisplayTexts.h"

namespace vandrel {

enum class SidebarGroup { work, control };
inline constexpr std::array<SidebarGroup, 2> kSidebarGroups{SidebarGroup::work, SidebarGroup::control};

// "РАБОТА", "КОНТРОЛЬ" (drawn verbatim).
std::string_view sidebarGroupTitle(SidebarGroup group);
SidebarGroup sidebarGroup(SidebarSection section);
// A name of our glyph table ("rectangle.grid.1x2" for the overview…).
std::string_view sidebarSymbol(SidebarSection section);
// 1 for the overview … 7 for the settings.
int sidebarShortcutDigit(SidebarSection section);

}  // namespace vandrel
