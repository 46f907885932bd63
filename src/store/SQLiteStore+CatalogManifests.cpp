// The per-volume manifests the company catalog receives: the projects the queue verified
// onto a disk, then the shoots the disk scan found there, grouped by the project-folder
// rule (store/CatalogManifestRules.h). Reads only.
#include "model/ArchivePaths.h"
#include "store/CatalogManifestRules.h"
#include "store/SQLiteStore.h"
#include "store/StoreOperationHelpers.h"
#include "support/Unicode.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>

namespace vandrel {

// Public entry that only takes the store's lock. The Locked variant does the work, so
// buildCatalogManifests, which already holds the lock, can call it directly.
std::vector<CatalogSyncProject> CatalogSyncStore::loadArchiveFolderGroups(const std::string& volumeUUID) {
    OperationLock lock(*this);
    return loadArchiveFolderGroupsLocked(volumeUUID);
}

std::vector<CatalogSyncProject>
CatalogSyncStore::loadArchiveFolderGroupsLocked(const std::string& volumeUUID) {
    // Rows stream; only one group per project folder stays in memory.
    std::map<std::string, CatalogFolderGroup> groups;  // by lower-cased path
    // Only files marked present count, so a folder whose files have all gone from the volume forms
    // no group.
    Statement statement = prepare(
        "SELECT relative_path,size,last_seen_at FROM local_archive_files WHERE volume_uuid=?1 AND present=1;");
    statement.bindText(1, volumeUUID);
    while (statement.step()) {
        const auto folder = catalogProjectFolder(statement.text(0));
        // A file whose path yields no project folder is left out of the counts altogether.
        if (!folder) continue;
        // Paths that differ only in case share one group: "A/Wedding" and "a/wedding" both land
        // under "a/wedding". The first row sets the spelling that is reported, and later rows only
        // add to the totals.
        auto [it, inserted] = groups.try_emplace(unicode::lowercased(folder->path));
        CatalogFolderGroup& group = it->second;
        if (inserted) {
            group.name = folder->name;
            group.path = folder->path;
            group.delivered = folder->delivered;
        }
        group.files += 1;
        group.bytes += statement.int64(1);
        const std::string seen = statement.text(2);
        // Times are compared as text, and the greatest one is kept. An empty value never replaces
        // one already held.
        if (group.seen < seen) group.seen = seen;
    }

    // The order enters the manifest's digest and idempotency key: one fixed collation on
    // every machine, case ignored; byte order breaks its ties.
    std::vector<const CatalogFolderGroup*> ordered;
    ordered.reserve(groups.size());
    // The pointers refer to the map's own nodes, so the map must not be changed until the entries
    // are built.
    for (const auto& [key, group] : groups) ordered.push_back(&group);
    std::stable_sort(ordered.begin(), ordered.end(), [](const CatalogFolderGroup* a, const CatalogFolderGroup* b) {
        const int order =
            unicode::collate(a->path, b->path, unicode::kFixedCollationLocale, unicode::CollationStrength::secondary);
        // Two groups never have the same path, since equal paths share one key. The comparison
        // therefore settles every pair, and the result does not depend on the order of the map.
        return order != 0 ? order < 0 : a->path < b->path;
    });
    std::vector<CatalogSyncProject> entries;
    entries.reserve(ordered.size());
    for (const CatalogFolderGroup* group : ordered) entries.push_back(manifestProjectEntry(*group));
    return entries;
}

// Builds one manifest for each volume that is not replaced and has at least one project.
// Queue-verified projects come first in project id order, then the scanned folders in their
// collated order, so the same data gives the same sequence again.
std::vector<CatalogSyncManifest> CatalogSyncStore::buildCatalogManifests() {
    OperationLock lock(*this);
    std::vector<ArchiveVolumeSnapshot> volumes = store_detail::wholeStore(*this).loadArchiveVolumesLocked();
    const std::set<std::string> replaced = loadReplacedVolumeUUIDsLocked();
    std::sort(volumes.begin(), volumes.end(),
              [](const ArchiveVolumeSnapshot& a, const ArchiveVolumeSnapshot& b) { return a.volumeUUID < b.volumeUUID; });

    // A location counts only when every selected file was verified: 12 of 12 is listed, 11 of 12
    // is not, and neither is 0 of 0. If a project has several such rows on the volume, each
    // maximum is taken separately and may come from a different row.
    Statement completed = prepare(
        "SELECT l.project_id,p.title,max(l.selected_files),max(l.verified_bytes),max(l.verified_at) "
        "FROM archived_project_locations l JOIN projects p ON p.id=l.project_id "
        "WHERE l.volume_uuid=?1 AND l.selected_files>0 AND l.selected_files=l.verified_files "
        "GROUP BY l.project_id,p.title ORDER BY l.project_id;");
    Statement baseVersion = prepare(
        "SELECT COALESCE(remote_version,0) FROM catalog_sync_checkpoints WHERE volume_uuid=?1 LIMIT 1;");

    std::vector<CatalogSyncManifest> manifests;
    for (const ArchiveVolumeSnapshot& volume : volumes) {
        if (replaced.contains(volume.volumeUUID)) continue;
        CatalogSyncManifest manifest;
        std::unordered_set<std::string> completedTitles;  // lower-cased display names
        completed.reset();
        completed.bindText(1, volume.volumeUUID);
        while (completed.step()) {
            CatalogSyncProject entry;
            entry.projectKey = completed.text(0);
            // A project without a title is shown under its key, and that name also feeds the
            // folder path and the duplicate check below.
            entry.displayName = completed.optionalText(1).value_or(entry.projectKey);
            entry.relativePath = sanitizeFolderName(entry.displayName);
            entry.fileCount = completed.int64(2);
            entry.totalBytes = completed.int64(3);
            // The catalog's time form, like every other time of the manifest.
            entry.verifiedAt = catalogTimeText(completed.optionalText(4));
            completedTitles.insert(unicode::lowercased(entry.displayName));
            manifest.projects.push_back(std::move(entry));
        }
        // The scan also finds folders of projects the queue has already reported. A folder is
        // dropped when its name matches a completed title without regard to case, so "smith
        // wedding" is not listed beside "Smith Wedding". Only the name is compared, not the path.
        for (CatalogSyncProject& folder : loadArchiveFolderGroupsLocked(volume.volumeUUID)) {
            if (completedTitles.contains(unicode::lowercased(folder.displayName))) continue;
            manifest.projects.push_back(std::move(folder));
        }
        // A volume with nothing to list gets no manifest at all, rather than one with an empty
        // project list.
        if (manifest.projects.empty()) continue;

        baseVersion.reset();
        baseVersion.bindText(1, volume.volumeUUID);
        // The version this manifest builds on, or 0 for a volume without a checkpoint. After a
        // version conflict the checkpoint holds the server's actual version, so the next manifest
        // starts from there.
        manifest.baseRemoteVersion = baseVersion.step() ? baseVersion.int64(0) : 0;
        manifest.volumeUUID = volume.volumeUUID;
        manifest.displayName = volume.displayName;
        manifest.stickerNumber = volume.stickerNumber;
        manifest.filesystem = volume.filesystem;
        manifests.push_back(std::move(manifest));
    }
    return manifests;
}

}  // namespace vandrel
