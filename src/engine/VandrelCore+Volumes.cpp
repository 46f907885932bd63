// Following an archive volume to a new mount point (after a rename or a remount elsewhere).
#include <filesystem>
#include <set>

#include "destinations/DestinationCoordinator.h"
#include "engine/VandrelCore.h"

namespace vandrel {

bool VandrelCore::followArchiveVolumePath(const std::string& volumeUUID, const std::string& mountPath) {
    const auto known = store().knownMountPath(volumeUUID);
    if (!known || *known == mountPath) return false;
    store().rebaseVolumePaths(volumeUUID, *known, mountPath);

    // The roots, already rebased, get bookmarks made where they are now; a root that is not
    // there keeps its old bookmark.
    const auto roots = store().knownDestinationRoots(volumeUUID);
    std::set<std::string> merged(roots.profileRoots.begin(), roots.profileRoots.end());
    merged.insert(roots.legacyRoots.begin(), roots.legacyRoots.end());
    merged.insert(roots.jobRoots.begin(), roots.jobRoots.end());
    DestinationCoordinator coordinator(volumes());
    for (const auto& root : merged) {
        std::error_code error;
        if (root.empty() || !std::filesystem::exists(root, error)) continue;
        if (const auto bookmark = coordinator.folderBookmark(root))
            store().refreshSecurityBookmark(volumeUUID, root, *bookmark);
    }
    return true;
}

}  // namespace vandrel
