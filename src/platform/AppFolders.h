#pragma once
// The application's folders (created on demand):
//   data   $XDG_DATA_HOME/Vandrel   (default ~/.local/share/Vandrel) - the database, updates
//   cache  $XDG_CACHE_HOME/Vandrel  (default ~/.cache/Vandrel)
//   config $XDG_CONFIG_HOME/Vandrel (default ~/.config/Vandrel)  - the user defaults file
#include <filesystem>

namespace vandrel::platform {

// Creates every missing component of `dir` with mode 0700; existing folders keep theirs.
// Throws std::system_error (ENOTDIR when a component is not a folder).
void createPrivateDirectories(const std::filesystem::path& dir);

std::filesystem::path homeDirectory();  // $HOME, else the password database entry
std::filesystem::path dataDirectory();   // creates it (0700) when missing
// $XDG_DATA_HOME itself (default ~/.local/share), created (0700) when missing: the home of
// folders beside the application's own.
std::filesystem::path dataHomeDirectory();
std::filesystem::path cacheDirectory();
std::filesystem::path configDirectory();
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart): the desktop's login items.
std::filesystem::path autostartDirectory();

}  // namespace vandrel::platform
