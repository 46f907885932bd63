// The engine's work lists: the next file of a track, small files that travel with it in a
// batch, a job's remaining files page by page and in total, failed jobs whose current file
// may already be on the disk, staged files waiting for their verification, and the cloud
// file of the live download acceptance. Reads only.
#include <algorithm>
#include <string>

#include "store/SQLiteStore.h"

namespace vandrel {

namespace {

// The nineteen values of a pending transfer of a job, in decoding order. The destination
// takes each field from the job's snapshot, else from the job's destinations row.
#define VANDREL_PENDING_TRANSFER_COLUMNS                                                          \
    "j.id,p.id,"                                                                                \
    "CASE WHEN p.archive_folder_name IS NOT NULL AND p.archive_folder_name<>'' "                \
    "THEN p.archive_folder_name ELSE p.title END,"                                              \
    "s.root_kind,f.dropbox_id,f.rev,f.size,f.content_hash,f.display_path,"                      \
    "COALESCE(o.relative_path,f.local_relative_path),s.namespace_id,"                           \
    "COALESCE(j.destination_volume_uuid_snapshot,d.volume_uuid),"                               \
    "COALESCE(j.destination_mount_snapshot,d.expected_mount_point),"                            \
    "COALESCE(j.destination_root_snapshot,d.destination_path,d.expected_mount_point,"           \
    "j.destination_mount_snapshot),"                                                            \
    "COALESCE(j.destination_security_bookmark_snapshot,d.security_bookmark),"                   \
    "COALESCE(j.destination_filesystem_snapshot,d.filesystem),"                                 \
    "COALESCE(j.destination_safety_reserve_snapshot,d.safety_reserve_bytes),"                   \
    "j.media_track,COALESCE(j.destination_profile_id,j.destination_id)"

// The job, its project and destination, its files with their sources and path overrides.
#define VANDREL_JOB_FILE_JOINS                                  \
    "FROM jobs j JOIN projects p ON p.id=j.project_id "         \
    "JOIN destinations d ON d.id=j.destination_id "             \
    "JOIN job_files jf ON jf.job_id=j.id "                      \
    "JOIN files f ON f.id=jf.file_id "                          \
    "JOIN sources s ON s.id=f.source_id "                       \
    "LEFT JOIN local_path_overrides o ON o.file_id=f.id "

// A job's files that are still to be downloaded.
#define VANDREL_REMAINING_FILE \
    "jf.included=1 AND f.verification_state NOT IN ('verified','verifying','failed_needs_attention')"

// Upper bound of one page in loadPendingTransfersAfter: a request for 2000 files gets at most 500,
// and the caller goes on from the last queue order it received.
constexpr std::int64_t kMaxPage = 500;
constexpr std::int64_t kMaxVerifiableCandidates = 20;

// Decodes the nineteen (or, for the acceptance row, seventeen) values from `first` on.
PendingTransfer decodePendingTransfer(const Statement& row, int first, bool withTrackAndProfile) {
    // The offsets below follow the column order of VANDREL_PENDING_TRANSFER_COLUMNS, so a column
    // added or moved there has to be moved here too. It also shifts the extra columns that
    // nextPendingTransferBatch and loadStagedTransfers read from index 19 on.
    PendingTransfer transfer;
    transfer.jobID = row.text(first + 0);
    transfer.projectID = row.text(first + 1);
    transfer.projectName = row.text(first + 2);
    transfer.sourceLabel = row.text(first + 3);
    transfer.file.id = row.text(first + 4);
    transfer.file.rev = row.text(first + 5);
    transfer.file.size = row.int64(first + 6);
    transfer.file.contentHash = row.text(first + 7);
    transfer.file.path = row.text(first + 8);
    transfer.relativePath = row.text(first + 9);
    transfer.file.namespaceID = row.optionalText(first + 10);
    transfer.destination.volumeUUID = row.text(first + 11);
    transfer.destination.expectedMountPoint = row.text(first + 12);
    // Uses the mount point read just above, so the two assignments must keep this order. The job
    // queries already fall back through COALESCE, so for them this applies only when every root
    // and mount column is NULL.
    transfer.destination.destinationPath =
        row.optionalText(first + 13).value_or(transfer.destination.expectedMountPoint);
    transfer.destination.bookmarkData = row.blob(first + 14);
    transfer.destination.filesystem = row.text(first + 15);
    transfer.destination.safetyReserveBytes = row.int64(first + 16);
    // The acceptance row ends at offset 16, so offsets 17 and 18 do not exist there;
    // queryPendingTransferLocked fills these two fields itself.
    if (withTrackAndProfile) {
        // Every text other than "photo" is taken as video.
        transfer.mediaTrack = row.text(first + 17) == "photo" ? MediaTrack::photo : MediaTrack::video;
        transfer.destinationProfileID = row.text(first + 18);
    }
    return transfer;
}

// An empty result is bound as NULL, which makes the "?1 IS NULL OR ..." test in the queries true
// for each row. One constant statement text thus serves both one track and all tracks.
std::optional<std::string> trackFilter(const std::optional<MediaTrack>& track) {
    if (!track) return std::nullopt;
    return std::string(rawValue(*track));
}

}  // namespace

// A job qualifies when its retry time has come, its volume has no scan in the indexing or
// reconciling state, it still has a remaining file, and no verifying job of its own track stands
// ahead of it. A verifying job with priority 5 at position 3 holds back priority 5 at position 4
// and all of priority 4, but not priority 5 at position 2. Nothing is claimed here: a second call
// can return the same file until the job's or file's state has changed.
std::optional<PendingTransfer> TransferLifecycleStore::nextPendingTransfer(std::optional<MediaTrack> track) {
    // Declared before the statement, so the statement is destroyed first, while the store is still
    // locked. Taking the lock throws std::logic_error if this thread is already inside an
    // operation of the same store.
    OperationLock lock(*this);
    // The order is job first (priority, position, id), then file, so the first eligible job
    // with a remaining file is found first and only its files are sorted.
    Statement statement = prepare(
        "WITH next_job AS (SELECT j.id AS id FROM jobs j JOIN destinations d ON d.id=j.destination_id "
        "WHERE j.state IN ('queued','retry_backoff','waiting_for_disk','waiting_for_network') "
        "AND (j.retry_after IS NULL OR j.retry_after<=datetime('now')) "
        "AND (?1 IS NULL OR j.media_track=?1) "
        "AND NOT EXISTS (SELECT 1 FROM local_archive_scans las "
        "WHERE las.volume_uuid=COALESCE(j.destination_volume_uuid_snapshot,d.volume_uuid) "
        "AND las.state IN ('indexing','reconciling')) "
        "AND NOT EXISTS (SELECT 1 FROM jobs v WHERE v.media_track=j.media_track AND v.state='verifying' "
        "AND (v.priority>j.priority OR (v.priority=j.priority AND v.queue_position<j.queue_position))) "
        "AND EXISTS (SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id "
        "WHERE jf.job_id=j.id AND " VANDREL_REMAINING_FILE ") "
        "ORDER BY j.priority DESC,j.queue_position,j.id LIMIT 1) "
        "SELECT " VANDREL_PENDING_TRANSFER_COLUMNS " " VANDREL_JOB_FILE_JOINS
        "WHERE j.id=(SELECT id FROM next_job) AND " VANDREL_REMAINING_FILE " "
        "ORDER BY jf.queue_order,f.display_path LIMIT 1;");
    statement.bindText(1, trackFilter(track));
    if (!statement.step()) return std::nullopt;
    return decodePendingTransfer(statement, 0, true);
}

// Takes files in the same order as nextPendingTransfer, but does not look at the job's state or
// retry time. It stops at the first file that is too large instead of skipping it, so the batch
// never jumps ahead in the queue: with a maximum of 100 and sizes 10, 20, 900, 5 it returns the
// first two only.
std::vector<PendingTransfer>
TransferLifecycleStore::nextPendingTransferBatch(const std::string& jobID,
                                                 const std::set<std::string>& excludedFileIDs,
                                                 std::int64_t limit, std::int64_t maxFileSize) {
    std::vector<PendingTransfer> batch;
    // Tested before the lock, so a call without room neither waits nor queries.
    if (limit < 1) return batch;
    OperationLock lock(*this);
    // limit + 1 rows after the left-out files; those are passed over here rather than bound
    // as a list, so the statement stays one constant text.
    Statement statement = prepare("SELECT " VANDREL_PENDING_TRANSFER_COLUMNS ",f.id " VANDREL_JOB_FILE_JOINS
                                  "WHERE j.id=?1 AND " VANDREL_REMAINING_FILE " "
                                  "ORDER BY jf.queue_order,f.display_path LIMIT ?2;");
    const auto wanted = limit + 1;
    // The excluded files may all come first, so their number is added to the row limit. With a
    // limit of 4 and 3 excluded ids, 8 rows are allowed, and 4 files can still be found behind the
    // excluded ones.
    statement.bindText(1, jobID).bindInt(2, wanted + static_cast<std::int64_t>(excludedFileIDs.size()));
    std::int64_t taken = 0;
    while (taken < wanted && statement.step()) {
        // Index 19 is the f.id appended after the nineteen shared columns. The set must therefore
        // hold files.id values, not the dropbox_id that decodePendingTransfer stores in
        // transfer.file.id.
        if (excludedFileIDs.contains(statement.text(19))) continue;
        ++taken;
        // A file of exactly maxFileSize still goes into the batch.
        if (statement.int64(6) > maxFileSize) break;
        batch.push_back(decodePendingTransfer(statement, 0, true));
        if (static_cast<std::int64_t>(batch.size()) >= limit) break;
    }
    return batch;
}

// Uses the same remaining-file condition as the queries that hand out files, so a verified,
// verifying or failed file counts in neither total.
RemainingJobFiles TransferLifecycleStore::countRemainingJobFiles(const std::string& jobID) {
    OperationLock lock(*this);
    Statement statement = prepare(
        "SELECT count(*),COALESCE(sum(f.size),0) FROM job_files jf JOIN files f ON f.id=jf.file_id "
        "WHERE jf.job_id=?1 AND " VANDREL_REMAINING_FILE ";");
    statement.bindText(1, jobID);
    RemainingJobFiles remaining;
    // An aggregate without GROUP BY yields one row even when nothing matches. An unknown or
    // finished job gives 0 files, and COALESCE turns the NULL sum into 0 bytes.
    if (statement.step()) {
        remaining.files = statement.int64(0);
        remaining.bytes = statement.int64(1);
    }
    return remaining;
}

// Pages by queue order rather than by row offset, so files that finish between two calls do not
// shift the next page. With orders 1, 2, 5 and a limit of 2, the first call (no afterQueueOrder)
// returns 1 and 2, a call with 2 returns 5, and a call with 5 returns an empty page.
std::vector<QueuedPendingTransfer> TransferLifecycleStore::loadPendingTransfersAfter(
    const std::string& jobID, std::optional<std::int64_t> afterQueueOrder, std::int64_t limit) {
    OperationLock lock(*this);
    Statement statement = prepare("SELECT jf.queue_order," VANDREL_PENDING_TRANSFER_COLUMNS " " VANDREL_JOB_FILE_JOINS
                                  "WHERE j.id=?1 AND " VANDREL_REMAINING_FILE " "
                                  "AND (?2 IS NULL OR jf.queue_order>?2) "
                                  "ORDER BY jf.queue_order,f.id LIMIT ?3;");
    // The lower bound matters as well: SQLite reads a negative LIMIT as no limit, so zero and
    // negative requests become 1.
    statement.bindText(1, jobID).bindInt(2, afterQueueOrder).bindInt(3, std::clamp<std::int64_t>(limit, 1, kMaxPage));
    std::vector<QueuedPendingTransfer> page;
    while (statement.step()) {
        // The queue order occupies column 0, so the shared columns start at 1.
        page.push_back(QueuedPendingTransfer{statement.int64(0), decodePendingTransfer(statement, 1, true)});
    }
    return page;
}

// Looks only at the current file of each failed job; a job without one drops out through the join.
// A present archive file of equal size on the job's volume is enough, whatever its path or
// content, so a result is a candidate to be checked and no proof that the file is there.
std::vector<PendingTransfer> TransferLifecycleStore::loadVerifiablePendingTransfers(MediaTrack track,
                                                                                    std::int64_t limit) {
    OperationLock lock(*this);
    Statement statement = prepare(
        "SELECT " VANDREL_PENDING_TRANSFER_COLUMNS " "
        "FROM jobs j JOIN projects p ON p.id=j.project_id "
        "JOIN destinations d ON d.id=j.destination_id "
        "JOIN files f ON f.id=j.current_file_id "
        "JOIN sources s ON s.id=f.source_id "
        "LEFT JOIN local_path_overrides o ON o.file_id=f.id "
        "WHERE j.media_track=?1 AND j.state='failed_needs_attention' AND f.verification_state<>'verified' "
        "AND EXISTS (SELECT 1 FROM local_archive_files laf "
        "WHERE laf.volume_uuid=COALESCE(j.destination_volume_uuid_snapshot,d.volume_uuid) "
        "AND laf.present=1 AND laf.size=f.size) "
        "ORDER BY j.queue_position LIMIT ?2;");
    // A limit of 0 becomes 1 and a limit of 100 becomes 20.
    statement.bindText(1, rawValue(track)).bindInt(2, std::clamp<std::int64_t>(limit, 1, kMaxVerifiableCandidates));
    std::vector<PendingTransfer> candidates;
    while (statement.step()) candidates.push_back(decodePendingTransfer(statement, 0, true));
    return candidates;
}

// Works without a job: the job id is the constant 'acceptance'. Both size bounds are inclusive.
// Each matching file is paired with each destination, then the smallest file wins and, for equal
// sizes, the destination seen last; one file and three destinations give three rows, of which one
// is returned.
std::optional<PendingTransfer> TransferLifecycleStore::findAcceptanceTransfer(const std::string& cloudPath,
                                                                              std::int64_t minimumSize,
                                                                              std::int64_t maximumSize) {
    OperationLock lock(*this);
    // Every destinations row is a candidate destination (no join condition); SQLite's lower()
    // folds only A to Z.
    Statement statement = prepare(
        "SELECT 'acceptance',p.id,"
        "CASE WHEN p.archive_folder_name IS NOT NULL AND p.archive_folder_name<>'' "
        "THEN p.archive_folder_name ELSE p.title END,"
        "s.root_kind,f.dropbox_id,f.rev,f.size,f.content_hash,f.display_path,"
        "COALESCE(o.relative_path,f.local_relative_path),s.namespace_id,"
        "d.volume_uuid,d.expected_mount_point,COALESCE(d.destination_path,d.expected_mount_point),"
        "d.security_bookmark,d.filesystem,d.safety_reserve_bytes "
        "FROM files f JOIN projects p ON p.id=f.project_id JOIN sources s ON s.id=f.source_id "
        "CROSS JOIN destinations d LEFT JOIN local_path_overrides o ON o.file_id=f.id "
        "WHERE f.included=1 AND f.size>=?2 AND f.size<=?3 AND s.missing=0 "
        "AND (lower(f.display_path)=lower(?1) OR lower(f.canonical_path)=lower(?1)) "
        "ORDER BY f.size,d.last_seen_at DESC LIMIT 1;");
    statement.bindText(1, cloudPath).bindInt(2, minimumSize).bindInt(3, maximumSize);
    return queryPendingTransferLocked(statement);
}

// The caller holds the store's lock and has bound the statement; taking the lock again here would
// throw. The statement must select the seventeen acceptance columns in decoding order.
std::optional<PendingTransfer> TransferLifecycleStore::queryPendingTransferLocked(Statement& statement) {
    if (!statement.step()) return std::nullopt;
    PendingTransfer transfer = decodePendingTransfer(statement, 0, false);
    // The row carries no track, so the transfer is set to video, and the profile id must match
    // that track.
    transfer.mediaTrack = MediaTrack::video;
    transfer.destinationProfileID = DestinationProfile::idFor(MediaTrack::video);
    return transfer;
}

// Returns all pending verifications, oldest staging time first, with the file id deciding ties.
// The filter uses the track stored with the verification, while the decoded transfer takes its
// track from the job.
std::vector<StagedTransfer> TransferLifecycleStore::loadStagedTransfers(std::optional<MediaTrack> track) {
    OperationLock lock(*this);
    Statement statement = prepare(
        "SELECT " VANDREL_PENDING_TRANSFER_COLUMNS ",pv.partial_path,pv.final_path,pv.staged_at,pv.attempts "
        "FROM pending_verifications pv JOIN jobs j ON j.id=pv.job_id "
        "JOIN projects p ON p.id=j.project_id "
        "JOIN files f ON f.id=pv.file_id "
        "JOIN sources s ON s.id=f.source_id "
        "JOIN destinations d ON d.id=j.destination_id "
        "LEFT JOIN local_path_overrides o ON o.file_id=f.id "
        "WHERE pv.state='pending' AND (?1 IS NULL OR pv.media_track=?1) "
        "ORDER BY pv.staged_at,pv.file_id;");
    statement.bindText(1, trackFilter(track));
    std::vector<StagedTransfer> staged;
    // Read once, so all rows without a readable staging time get the same moment.
    const SystemTime now = toSystemTime(std::chrono::system_clock::now());
    while (statement.step()) {
        StagedTransfer item;
        item.transfer = decodePendingTransfer(statement, 0, true);
        // Indexes 19 to 22 are the verification's own columns, right after the nineteen shared
        // ones.
        item.partialURL = statement.text(19);
        item.finalURL = statement.text(20);
        // A text that is neither ISO 8601 without a fraction nor SQLite's date format counts as
        // staged now. The list order is unaffected, because the query sorts by the stored value.
        item.stagedAt = parseTimestamp(statement.text(21)).value_or(now);
        item.verificationAttempts = statement.int64(22);
        staged.push_back(std::move(item));
    }
    return staged;
}

#undef VANDREL_PENDING_TRANSFER_COLUMNS
#undef VANDREL_JOB_FILE_JOINS
#undef VANDREL_REMAINING_FILE

}  // namespace vandrel
