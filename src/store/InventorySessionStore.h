#pragma once
// InventorySessionStore: the operations of SQLiteStore on inventory sessions, their commit and
// renames.
// SQLiteStore inherits them; callers spell them store.name(...) and SQLiteStore::name.
// They share the store's one connection and lock (store/StoreCore.h): every public
// operation takes the lock for its whole run, and the bodies below assume it is held.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/ArchiveVolume.h"
#include "model/InventoryRecords.h"
#include "model/MediaTrack.h"
#include "store/ArchiveIndexRecords.h"
#include "store/InventoryConstants.h"
#include "store/InventoryRecords.h"
#include "store/InventoryRow.h"
#include "store/Statement.h"
#include "store/StoreCore.h"

namespace vandrel {

class InventorySessionStore : public virtual StoreCore, public InventoryConstants {
public:
    // ==== Inventory sessions, commit and renames ==========================================
    // Operations that take a Tx& are bodies that run inside the caller's transaction.

    // ---- Ingest sessions and staging (SQLiteStore+InventoryStaging.cpp) ----------------
    // A session lists one configuration (its fingerprint); its pages are staged rows keyed
    // by (session, identity key) and a cursor row per source key. A source's rows are those
    // whose source_id begins with the source key followed by "|". inserted_files equals the
    // session's staged-row count after every call that changes its rows.

    // The identity key of a listed file: its cloud id, else normalizeDropboxPath of its
    // lower-case path, display path or name (the first present).
    static std::string inventoryIdentityKey(const DropboxEntry& entry);
    // The newest "in_progress" session of the fingerprint, else a new one (lower-case UUID).
    std::string beginInventorySession(const std::string& fingerprint);
    // Newest first; the limit is clamped to 1...50.
    std::vector<InventorySessionSummary> loadInventorySessions(std::int64_t limit);
    // The newest completed session of the fingerprint started within the last
    // `maximumAgeDays` (at least 1) and the cursors of its completed sources that still
    // have staged rows there (a later commit purges a session's rows; its cursors then lead
    // nowhere). nullopt when there is no such session.
    std::optional<ReusableInventoryCursors> loadReusableInventoryCursors(const std::string& fingerprint,
                                                                         std::int64_t maximumAgeDays);
    // Copies the source's rows of `fromSession` into `toSession` (rows whose identity key is
    // staged there already stay); one transaction. Returns the source's rows in `toSession`.
    std::int64_t reuseInventorySource(const std::string& fromSession, const std::string& toSession,
                                      const std::string& sourceKey);
    // kInventoryChangesCursorPrefix + the source key: where a listing of the source's changes
    // keeps its position until its last page (InventoryConstants).
    static std::string inventoryChangesCursorKey(const std::string& sourceKey);
    // Drops the source's staged rows and both its cursor rows (listing and changes)
    // together (one transaction).
    void resetInventorySource(const std::string& session, const std::string& sourceKey);
    std::optional<InventoryCursorState> loadInventoryCursor(const std::string& session, const std::string& sourceKey);
    // Stages one listed page of a source with the cursor after it, in one transaction: the
    // page is de-duplicated by identity key (a later occurrence wins), a key already staged
    // in the session keeps its first row and counts as an overlap (its staged size adds to
    // the overlap bytes), the cursor row is upserted, pages_committed grows by one and
    // maximum_batch_files is raised to the page's size before de-duplication; a completed
    // page also drops the source's changes cursor row (when `sourceKey` is a source key). Pages of any
    // size are staged; memory holds the one page. Returns the counters after the page.
    InventorySessionCounters stageInventoryPage(const std::string& session, const std::string& sourceKey,
                                                const std::vector<DiscoveredCloudFile>& files,
                                                const std::optional<std::string>& cursor, bool completed);
    InventorySessionCounters loadInventorySessionCounters(const std::string& session);
    // Before a page of changes is staged: removes the source's rows at or below each deleted
    // path (lower-cased; compared with canonical_path) and the rows of any source with one
    // of the identity keys, so the page's changed files are staged afresh.
    void deleteStagedInventoryEntries(Tx& tx, const std::vector<std::string>& deletedPaths,
                                      const std::string& session, const std::string& sourceKey,
                                      const std::vector<std::string>& identityKeys);
    // The source predicate over the named parameter :p (the source key followed by "|")
    // and :pe (the source key followed by "}", the end of the key range).
    static std::string sourceIDPrefixPredicate();
    // Binds one staged row to ?1...?18 of an insert in the column order of
    // inventory_staging_files.
    static void inventoryStagingValues(Statement& statement, const std::string& identityKey,
                                       const DiscoveredCloudFile& file, const std::string& session);

    // ---- Inventory commit and project records (SQLiteStore+InventoryCommit.cpp) --------
    // Per staged project, ordered by title ignoring case.
    std::vector<InventoryCloudSummary> loadInventoryProjectSummaries(const std::string& session);
    // Turns the staged session into projects, sources and files (see the .cpp for the
    // steps) and marks it completed. The rows must name every staged project. Runs inside
    // the caller's transaction; a failure leaves the rollback to the caller, after which
    // the session is still "in_progress" with all its pages.
    void commitInventorySession(Tx& tx, const std::string& session, const std::vector<InventoryRow>& rows,
                                std::int64_t overlapFiles, std::int64_t overlapBytes);
    // Project upserts and their "inventory_summary" audit rows (an existing project keeps
    // created_at, its fallback date, local folder, verification time and folder name).
    void upsertInventoryProject(Tx& tx, const std::vector<InventoryRow>& rows);
    void upsertProject(const std::vector<InventoryRow>& rows);  // own transaction

    // ---- Project renames (SQLiteStore+ProjectRenames.cpp) ------------------------------
    // Records the projects renamed in the cloud that the session's staging shows, carries
    // the old disk folder name to the new project and moves the archived locations. Runs
    // in the commit after the project rows and before the files are rewritten.
    void detectProjectRenames(Tx& tx, const std::string& session);
    // Newest first; the limit is clamped to 1...1000.
    std::vector<ProjectRename> loadProjectRenames(std::int64_t limit);

    // ---- Disk folder renames (SQLiteStore+DiskFolderRenames.cpp) ------------------------
    // Folders on the disks that still carry an old project name, with their target name,
    // sorted by fromPath; folders without a present indexed file are left out.
    std::vector<DiskFolderRenameStep> planDiskFolderRenames();
    // Present indexed files of the volume below `folderPath` (ASCII case ignored).
    ArchiveFolderMeasure measureArchiveFolder(const std::string& volumeUUID, const std::string& folderPath);
    // After the folder was renamed on the disk: every stored path below it follows, the
    // projects' kept folder names are cleared and the rename is audited; one transaction
    // (nothing changes when it fails).
    void recordDiskFolderRenamed(const DiskFolderRenameStep& step);
    void rewriteRenamedDiskFolder(Tx& tx, const DiskFolderRenameStep& step);

protected:
    InventorySessionStore() = default;

    // Bodies (the lock is held by the caller); other topics reach them through the whole
    // store.
    // ==== Inventory sessions (bodies; lock held) =======================================
    InventorySessionCounters loadInventorySessionCountersLocked(const std::string& session);
    // Adds `delta` (may be negative) to the session's inserted_files.
    void adjustInsertedFilesLocked(const std::string& session, std::int64_t delta);
};

}  // namespace vandrel
