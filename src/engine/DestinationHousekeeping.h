#pragma once
// Housekeeping of the archive destinations between transfers: removing empty project
// folders from a track's disk, taking files that left the cloud out of unfinished jobs,
// adopting files already proven on the destination disk, and listing the known disks.
// Each change is reported as one best-effort application event (ApplicationEvents.h).
//
// Works on the engine's read-write store; the disk list reads the read-only store when
// there is one. Destinations are resolved through DestinationCoordinator and the access
// ends on every way out.
#include <cstdint>
#include <memory>
#include <vector>

#include "destinations/DestinationCoordinator.h"
#include "model/ArchiveVolume.h"
#include "store/SQLiteStore.h"

namespace vandrel {

struct ArchiveVolumeListing {
    std::vector<ArchiveVolumeSnapshot> volumes;
    std::vector<ArchiveFolderSnapshot> folders;
    bool operator==(const ArchiveVolumeListing&) const = default;
};

class DestinationHousekeeping {
public:
    static constexpr int kPruneDepthLimit = 3;
    static constexpr std::int64_t kFolderListLimit = 2000;

    DestinationHousekeeping(std::shared_ptr<SQLiteStore> store, std::shared_ptr<SQLiteStore> readStore = nullptr,
                            platform::VolumeInfo& volumes = platform::VolumeInfo::system());

    // Removes the empty folders below the track's destination (down to depth 3; the
    // destination itself stays) and returns how many; 0 without an enabled profile with an
    // identity. Event "empty_project_folders_removed" ("track=… count=… first=<path>").
    // Throws the store's error and the destination's resolution errors.
    std::int64_t removeEmptyProjectFolders(MediaTrack track);
    // SQLiteStore::releaseMissingSourceFiles; returns the number of jobs changed. Event
    // "missing_dropbox_files_released" ("files=… jobs=…") when anything changed. A store
    // failure gives 0. Never throws.
    std::int64_t releaseMissingDropboxFiles() noexcept;
    // SQLiteStore::adoptFilesAlreadyOnDestination for the track; returns the number of
    // files marked verified. Event "files_already_on_destination_verified"
    // ("track=… files=…") when there were any. A store failure gives 0. Never throws.
    std::int64_t verifyFilesAlreadyOnDestination(MediaTrack track) noexcept;
    // Known archive volumes and their top-level folders (at most 2000). Throws the store's error.
    ArchiveVolumeListing loadArchiveVolumes();

private:
    std::shared_ptr<SQLiteStore> store_;
    std::shared_ptr<SQLiteStore> readStore_;
    DestinationCoordinator coordinator_;
};

}  // namespace vandrel
