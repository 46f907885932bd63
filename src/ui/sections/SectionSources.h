#pragma once
// Where the layout by sections finds the screen of a section: QML files of the module
// Vandrel.Sections, named by address so that the host makes each anew. No selection shows
// the overview's screen.
#include <QString>

#include <optional>

#include "model/DisplayTexts.h"

namespace vandrel {

inline constexpr const char* kSectionsPrefix = "qrc:/Vandrel/Sections/";

inline QString sectionScreenSource(std::optional<SidebarSection> section) {
    const char* file = "OverviewView.qml";
    switch (section.value_or(SidebarSection::overview)) {
        case SidebarSection::overview: file = "OverviewView.qml"; break;
        case SidebarSection::sources: file = "SourcesView.qml"; break;
        case SidebarSection::destinations: file = "DestinationsView.qml"; break;
        case SidebarSection::retention: file = "RetentionView.qml"; break;
        case SidebarSection::settings: file = "SettingsView.qml"; break;
        case SidebarSection::queue: file = "QueueView.qml"; break;
        case SidebarSection::history: file = "HistoryView.qml"; break;
    }
    return QString::fromUtf8(kSectionsPrefix) + QString::fromUtf8(file);
}

}  // namespace vandrel
