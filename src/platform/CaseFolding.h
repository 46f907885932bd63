#pragma once
// Whether the file system of a folder folds the case of names ("Shoot" and "shoot" name one
// entry, as on FAT, exFAT or HFS+) or tells them apart (ext4, xfs, btrfs).
#include <filesystem>
#include <optional>

namespace vandrel::platform {

// Learned with a probe file in `folder`: a hidden lower-case name whose upper-case form is
// absent is created (never over an existing entry), the upper-case form looked up again,
// and the probe removed. nullopt when no probe can be written there (read-only, refused,
// gone).
std::optional<bool> probeCaseFolding(const std::filesystem::path& folder);

}  // namespace vandrel::platform
