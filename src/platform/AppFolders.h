#pragma once
// The application's folders (created on demand):
//   data   $XDG_DATA_HOME/Vandrel   (default ~/.local/share/Vandrel) - the database, updates
//   cache  $XDG_CACHE_HOME/Vandrel  (default ~/.cache/Vandrel)
//   config $XDG_CONFIG_HOME/Vandrel (default ~/.config/Vandrel)  - the user defaults file
#include <filesystem>

namespace vandrel::platform {

std::filesystem::path homeDirectory();  // $HOME, else the password database entry
std::filesystem::path dataDirectory();   // creates it (0700) when missing
std::filesystem::path cacheDirectory();
std::filesystem::path configDirectory();
// $XDG_CONFIG_HOME/autostart (default ~/.config/autostart): the desktop's login items.
std::filesystem::path autostartDirectory();

}  // namespace vandrel::platform
