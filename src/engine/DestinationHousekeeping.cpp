/*
 * Carries out maintenance on archive destinations and turns each result into a count for the
 * caller. The three changing methods share one shape: do the work, return early when nothing
 * changed, then write one event through the read-write store. The disk listing writes nothing.
 * Only the folder removal touches a destination's disk directly, through the coordinator; the
 * other methods work through the store.
 */
#include "engine/DestinationHousekeeping.h"

#include "engine/ApplicationEvents.h"
#include "engine/EmptyFolderPruning.h"

namespace vandrel {

DestinationHousekeeping::DestinationHousekeeping(std::shared_ptr<SQLiteStore> store,
                                                 std::shared_ptr<SQLiteStore> readStore,
                                                 platform::VolumeInfo& volumes)
    : store_(std::move(store)), readStore_(std::move(readStore)), coordinator_(volumes) {}

std::int64_t DestinationHousekeeping::removeEmptyProjectFolders(MediaTrack track) {
    const auto profile = store_->loadDestinationProfile(track);
    // A profile without an identity has nothing for the coordinator to resolve, so it counts as no
    // work, as a missing or disabled one does.
    if (!profile || !profile->enabled || !profile->identity) return 0;
    std::vector<std::string> removed;
    {
        // The access lives only inside this block, so it has ended before the event is written.
        // The walk's return value is ignored because the starting folder at depth 0 is never
        // removed; the result is what was appended to the list.
        const DestinationAccess access = coordinator_.resolveDestination(*profile->identity);
        pruneEmptyFolderTree(access.folder(), 0, kPruneDepthLimit, removed);
    }
    if (removed.empty()) return 0;
    const auto count = static_cast<std::int64_t>(removed.size());
    // Children are appended before their parents, so removing A/B and then A gives count=2 with
    // the path of A/B as first.
    recordApplicationEventBestEffort(*store_, "empty_project_folders_removed",
                                     "track=" + std::string(rawValue(track)) + " count=" + std::to_string(count) +
                                         " first=" + removed.front());
    return count;
}

std::int64_t DestinationHousekeeping::releaseMissingDropboxFiles() noexcept {
    SourceAvailabilityResult result;
    try {
        result = store_->releaseMissingSourceFiles();
    } catch (...) {
        return 0;
    }
    // Released files are reported even when no job changed: 3 files and 0 jobs write an event and
    // return 0.
    if (result.files < 1 && result.jobs < 1) return result.jobs;
    recordApplicationEventBestEffort(
        *store_, "missing_dropbox_files_released",
        "files=" + std::to_string(result.files) + " jobs=" + std::to_string(result.jobs));
    return result.jobs;
}

std::int64_t DestinationHousekeeping::verifyFilesAlreadyOnDestination(MediaTrack track) noexcept {
    std::int64_t files = 0;
    try {
        files = store_->adoptFilesAlreadyOnDestination(track);
    } catch (...) {
        return 0;
    }
    if (files < 1) return files;
    recordApplicationEventBestEffort(*store_, "files_already_on_destination_verified",
                                     "track=" + std::string(rawValue(track)) + " files=" + std::to_string(files));
    return files;
}

ArchiveVolumeListing DestinationHousekeeping::loadArchiveVolumes() {
    SQLiteStore& reader = readStore_ ? *readStore_ : *store_;
    ArchiveVolumeListing listing;
    listing.volumes = reader.loadArchiveVolumes();
    listing.folders = reader.loadArchiveTopLevelFolders(kFolderListLimit);
    return listing;
}

}  // namespace vandrel
