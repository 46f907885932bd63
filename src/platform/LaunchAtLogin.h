#pragma once
// Starting the program when the user logs in: the desktop's autostart entry
// "vandrel.desktop" in the autostart folder (AppFolders.h). It counts as enabled when the
// file exists and does not say "Hidden=true" (the desktop's way to switch an entry off).
#include <filesystem>

namespace vandrel::platform {

inline constexpr const char* kAutostartFileName = "vandrel.desktop";

bool isLaunchAtLoginEnabled();

// Wanted on: when not enabled, writes the entry (replacing a hidden one) that starts the
// running program. Wanted off: when enabled, removes the entry. Otherwise nothing happens.
// A failure to write or remove is thrown (std::filesystem::filesystem_error).
void setLaunchAtLogin(bool wanted);

}  // namespace vandrel::platform
