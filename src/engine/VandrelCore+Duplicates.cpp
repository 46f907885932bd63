// Duplicate project folders on the archive disks: the groups, and one copy moved to the
// disk's trash when the copy kept holds everything it holds.
#include <algorithm>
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
    // The index compares the path as the disk does: learned before the copy leaves.
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (const auto volumeUUID = parts_.volumes->resourceValues(parent).volumeUUID)
        learnVolumeCaseFolding(*store_, *volumeUUID, parent);
    platform::Trash::system().trashItem(path);
    store_->recordDuplicateCopyTrashed(path);
}

}  // namespace vandrel
