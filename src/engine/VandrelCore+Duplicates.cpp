// Duplicate project folders on the archive disks: the groups, and one copy moved to the
// disk's trash when the copy kept holds everything it holds.
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/DuplicateProjectFolders.h"
#include "engine/VandrelCore.h"
#include "engine/VolumeCaseFolding.h"
#include "platform/Trash.h"

namespace vandrel {

std::vector<DuplicateFolderGroup> VandrelCore::findDuplicateProjectFolders() {
    return duplicateProjectFolders(store_->loadPresentArchiveFiles());
}

void VandrelCore::trashDuplicateFolder(const std::string& path, const std::string& keptPath) {
    // Decided on the index as it is now, never on what a screen showed earlier.
    const std::vector<DuplicateFolderGroup> groups = findDuplicateProjectFolders();
    const auto isCopy = [](const DuplicateFolderGroup& group, const std::string& candidate) {
        return std::any_of(group.copies.begin(), group.copies.end(),
                           [&](const DuplicateFolderCopy& copy) { return copy.path == candidate; });
    };
    const auto group = std::find_if(groups.begin(), groups.end(), [&](const DuplicateFolderGroup& candidate) {
        return isCopy(candidate, path) && isCopy(candidate, keptPath);
    });
    if (path == keptPath || group == groups.end() || !group->canKeepOnly(keptPath))
        throw std::runtime_error(std::string(kDuplicateKeepOnlyRefusedText));
    // The copy that leaves is the one of the disk mounted there now; another disk that was
    // mounted at the same folder keeps its own copy. When the mount tells no volume, the
    // path must name one disk's copy alone.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::optional<std::string> volumeUUID = parts_.volumes->resourceValues(parent).volumeUUID;
    const bool mounted = volumeUUID.has_value();
    if (!mounted) {
        for (const DuplicateFolderCopy& copy : group->copies) {
            if (copy.path != path) continue;
            if (volumeUUID) throw std::runtime_error(std::string(kDuplicateKeepOnlyRefusedText));
            volumeUUID = copy.volumeUUID;
        }
    }
    const bool copyOnVolume = std::any_of(group->copies.begin(), group->copies.end(), [&](const auto& copy) {
        return copy.path == path && copy.volumeUUID == *volumeUUID;
    });
    if (!copyOnVolume) throw std::runtime_error(std::string(kDuplicateKeepOnlyRefusedText));
    // The index compares the path as the disk does: learned before the copy leaves.
    if (mounted) learnVolumeCaseFolding(*store_, *volumeUUID, parent);
    platform::Trash::system().trashItem(path);
    store_->recordDuplicateCopyTrashed(*volumeUUID, path);
}

}  // namespace vandrel
