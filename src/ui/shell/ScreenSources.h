#pragma once
// Where the shell finds its screens: QML files of the module Vandrel.Screens, which imports
// this module, so the shell names them by address instead of importing them.
#include <QString>

#include "ui/shell/VandrelRoute.h"

namespace vandrel {

inline constexpr const char* kScreensPrefix = "qrc:/Vandrel/Screens/";

// The route's screen: ArchiveScreen, QueueScreen, DisksScreen, CatalogScreen, SettingsScreen.
inline QString screenSource(VandrelRoute route) {
    const char* file = "ArchiveScreen.qml";
    switch (route) {
        case VandrelRoute::archive: file = "ArchiveScreen.qml"; break;
        case VandrelRoute::queue: file = "QueueScreen.qml"; break;
        case VandrelRoute::disks: file = "DisksScreen.qml"; break;
        case VandrelRoute::catalog: file = "CatalogScreen.qml"; break;
        case VandrelRoute::settings: file = "SettingsScreen.qml"; break;
    }
    return QString::fromUtf8(kScreensPrefix) + QString::fromUtf8(file);
}

// The full-window catalog sign-in and the drive wizard sheet.
inline QString signInScreenSource() { return QString::fromUtf8(kScreensPrefix) + "CatalogSignInScreen.qml"; }
inline QString driveWizardSource() { return QString::fromUtf8(kScreensPrefix) + "DriveWizardView.qml"; }

}  // namespace vandrel
