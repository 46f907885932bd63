// The queue as the screens poll it: one snapshot per job with its progress, speed, last
// byte, error and estimate of time remaining; pages of a job's files; the partial file of
// a download; and the folder of a project on its disk.
#include "model/ArchivePaths.h"
#include "platform/FileOps.h"
#include "store/SQLiteStore.h"
#include "store/Schema.h"
#include "store/StoreOperationHelpers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sqlite3.h>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// The job states whose snapshot shows the newest recorded reason as its last error.
bool showsRecordedReason(std::string_view state) {
    return state == "failed_needs_attention" || state == "insufficient_space" || state == "waiting_for_disk" ||
           state == "waiting_for_new_disk" || state == "waiting_for_network" || state == "retry_backoff";
}

// Parsed with the store's time-text parser; absent when NULL or unreadable.
std::optional<SystemTime> parsedTime(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return StoreCore::parseTimestamp(*text);
}

// The figures of one job as the grouped statement reads them.
struct JobRow {
    std::string id;
    std::string projectID;
    std::string projectName;
    std::optional<std::string> eventDate;
    std::optional<std::string> fallbackReason;
    std::optional<std::string> state;
    std::optional<std::int64_t> currentChunk;
    std::optional<std::string> updatedAt;
    std::optional<std::string> retryAfter;
    std::optional<std::string> lastVerifiedAt;
    std::string mediaTrack;
    std::optional<std::string> destinationProfileID;
    std::optional<std::string> currentFileID;
    bool batchActive = false;
    std::int64_t bytesTotal = 0;
    std::int64_t verifiedBytes = 0;
    std::int64_t selectedFiles = 0;
    std::int64_t verifiedFiles = 0;
    std::int64_t fileRows = 0;       // job_files rows, included or not
    bool awaitsDecision = false;     // a file of it is a possible duplicate or a disk conflict
};

// The job's pending verifications, as far as a snapshot uses them.
struct JobVerifications {
    // The first "pending" one by staging time, then file id.
    std::optional<std::pair<std::string, std::string>> firstPending;  // (staged_at, file_id)
    std::int64_t pendingCount = 0;
    // The newest "failed" one with an error.
    std::optional<std::pair<std::string, std::string>> newestFailedError;  // (updated_at, last_error)
};

// The current file with its telemetry (all absent when the job has none).
struct CurrentFile {
    std::optional<std::string> displayPath;
    std::optional<std::string> verificationState;
    bool hasTelemetry = false;
    std::int64_t durableBytes = 0;
    std::int64_t inflightBytes = 0;
    std::optional<std::string> lastByteAt;
    bool lastByteIsRecent = false;  // not earlier than three seconds ago
    std::optional<double> rollingBps;
    std::optional<std::string> retryAt;
    std::int64_t retryCount = 0;
    std::optional<std::string> lastError;
    std::int64_t bufferBytes = 0;
    std::int64_t bufferCapacity = 0;
    std::optional<std::string> pipelinePhase;
};

// One row per job in queue order; the sums over its files come from the merge below.
constexpr const char* kSelectJobRows =
    "SELECT j.id,p.id,p.title,p.event_date,p.fallback_reason,j.state,j.current_chunk,j.updated_at,j.retry_after,"
    "p.last_verified_at,j.media_track,j.destination_profile_id,j.current_file_id,"
    "(j.state='downloading' OR (j.state='queued' AND j.started_at IS NOT NULL "
    "AND j.updated_at>=datetime('now','-60 seconds'))) "
    "FROM jobs j JOIN projects p ON p.id=j.project_id "
    "WHERE (?1 IS NULL OR j.media_track=?1) "
    "ORDER BY j.priority DESC,j.queue_position,j.id;";

// Whether a file of the job awaits a person's decision (asked only of jobs whose files are
// all excluded, which are rare).
constexpr const char* kSelectAwaitsDecision =
    "SELECT EXISTS(SELECT 1 FROM job_files jf JOIN files f ON f.id=jf.file_id WHERE jf.job_id=?1 "
    "AND (f.duplicate_of_path IS NOT NULL OR f.local_status IN('duplicate_review','conflict_review')));";

// The current file (by id) with its telemetry; one row even when neither exists.
constexpr const char* kSelectCurrentFile =
    "SELECT cf.display_path,cf.verification_state,t.file_id IS NOT NULL,t.durable_bytes,t.inflight_bytes,"
    "t.last_byte_at,t.last_byte_at>=datetime('now','-3 seconds'),t.rolling_bps,t.retry_at,t.retry_count,"
    "t.last_error,t.buffer_bytes,t.buffer_capacity,t.pipeline_phase "
    "FROM (SELECT ?1 AS id) k LEFT JOIN files cf ON cf.id=k.id LEFT JOIN transfer_telemetry t ON t.file_id=k.id;";

// The file columns of a QueueFileSnapshot, with what its local path is computed from.
#define VANDREL_QUEUE_FILE_COLUMNS                                                                             \
    "f.id,f.project_id,f.display_path,f.size,jf.included,jf.snapshot_reason,f.exclusion_reason,"               \
    "f.verification_state,t.file_id IS NOT NULL,t.durable_bytes,"                                              \
    "(SELECT max(c.bytes_written) FROM chunks c WHERE c.file_id=f.id AND c.state='queued'),"                   \
    "f.id IS j.current_file_id,f.local_status,f.duplicate_of_path,"                                            \
    "COALESCE(NULLIF(p.archive_folder_name,''),p.title),s.root_kind,COALESCE(o.relative_path,f.local_relative_path)"

#define VANDREL_QUEUE_FILE_JOINS                                                                               \
    "FROM jobs j JOIN projects p ON p.id=j.project_id JOIN job_files jf ON jf.job_id=j.id "                     \
    "JOIN files f ON f.id=jf.file_id JOIN sources s ON s.id=f.source_id JOIN destinations d ON d.id=j.destination_id " \
    "LEFT JOIN transfer_telemetry t ON t.file_id=f.id LEFT JOIN local_path_overrides o ON o.file_id=f.id "

constexpr const char* kSelectQueueFilePage =
    "SELECT " VANDREL_QUEUE_FILE_COLUMNS ",COALESCE(j.destination_root_snapshot,d.destination_path) "
    VANDREL_QUEUE_FILE_JOINS
    "WHERE j.id=?1 ORDER BY jf.queue_order,f.display_path COLLATE NOCASE LIMIT ?2 OFFSET ?3;";

constexpr const char* kSelectCurrentQueueFile =
    "SELECT " VANDREL_QUEUE_FILE_COLUMNS ",d.destination_path "
    VANDREL_QUEUE_FILE_JOINS
    "WHERE j.id=?1 AND jf.file_id=j.current_file_id LIMIT 1;";

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// One file row with what its local path is computed from; the path and its existence are
// worked out after the store's lock is released (finishQueueFile).
struct QueueFileRow {
    QueueFileSnapshot file;
    std::string projectName;
    std::string sourceLabel;
    std::string relativePath;
    std::string destinationFolder;
};

QueueFileRow readQueueFileRow(const Statement& row, bool forceCurrent) {
    QueueFileRow result;
    QueueFileSnapshot& file = result.file;
    file.id = row.text(0);
    file.projectID = row.text(1);
    file.displayPath = row.text(2);
    file.size = row.int64(3);
    file.included = row.int64(4) == 1;
    file.exclusionReason = file.included ? row.optionalText(6)
                                         : (row.isNull(5) ? row.optionalText(6) : row.optionalText(5));
    file.verificationState = row.text(7);
    file.durableBytes = row.flag(8) ? row.int64(9) : row.optionalInt64(10).value_or(0);
    file.isCurrent = forceCurrent || row.flag(11);
    file.localStatus = row.optionalText(12);
    file.duplicateOfPath = row.optionalText(13);
    result.projectName = row.text(14);
    result.sourceLabel = row.text(15);
    result.relativePath = row.text(16);
    result.destinationFolder = row.text(17);
    return result;
}

QueueFileSnapshot finishQueueFile(QueueFileRow row) {
    const fs::path computed =
        expectedArchiveFileURL(row.destinationFolder, row.projectName, row.sourceLabel, row.relativePath);
    QueueFileSnapshot file = std::move(row.file);
    file.localPath = queueFileLocalPath(file.localStatus, file.duplicateOfPath, computed.string());
    file.localFileExists = pathExists(*file.localPath);
    return file;
}

std::vector<std::string> components(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path) {
        const std::string text = part.string();
        if (!text.empty()) parts.push_back(text);
    }
    return parts;
}

// The folder in which the archive puts a project's files, by the rules of its expected
// archive paths: the track folders' layout (year or undated folder, then the project), or
// the general layout (an optional year folder, then the project).
fs::path expectedProjectFolder(const fs::path& root, std::string_view projectName) {
    if (isArchiveTrackRoot(root.string())) {
        fs::path folder = root;
        for (const std::string& name : archiveProjectFolderName(projectName, "").projectFolders) folder /= name;
        return folder;
    }
    // Below the project folder the general layout puts the source label's folder.
    return expectedArchiveFileURL(root.string(), projectName, "_", "_").parent_path();
}

}  // namespace

std::string queueFileLocalPath(const std::optional<std::string>& localStatus,
                               const std::optional<std::string>& duplicateOfPath, const std::string& computedPath) {
    if (duplicateOfPath && localStatus &&
        (*localStatus == "already_present_verified" || *localStatus == "already_present_elsewhere_verified")) {
        return *duplicateOfPath;
    }
    return computedPath;
}

// ---- Queue snapshots -----------------------------------------------------------------------

void QueueCommandStore::ensureQueueReadIndexes() {
    OperationLock lock(*this);
    executeLocked(schema::kQueueReadIndexesSql);
}

std::vector<QueueSnapshot> QueueCommandStore::loadQueueSnapshots(std::optional<MediaTrack> track,
                                                                 SystemTime now) {
    OperationLock lock(*this);
    // Taken before anything is read: a commit after it makes the next call read again.
    const std::optional<ReadStamp> stamp = readStampLocked();

    const std::vector<ThroughputBucketSample> overallSamples =
        store_detail::wholeStore(*this).loadThroughputBucketsLocked(now);
    const std::vector<ThroughputBucketSample> photoSamples =
        store_detail::wholeStore(*this).loadTrackThroughputBucketsLocked(MediaTrack::photo, now);
    const std::vector<ThroughputBucketSample> videoSamples =
        store_detail::wholeStore(*this).loadTrackThroughputBucketsLocked(MediaTrack::video, now);

    std::vector<JobRow> jobs;
    {
        Statement statement = prepare(kSelectJobRows);
        statement.bindText(1, track ? std::optional<std::string>(std::string(rawValue(*track))) : std::nullopt);
        while (statement.step()) {
            JobRow row;
            row.id = statement.text(0);
            row.projectID = statement.text(1);
            row.projectName = statement.text(2);
            row.eventDate = statement.optionalText(3);
            row.fallbackReason = statement.optionalText(4);
            row.state = statement.optionalText(5);
            row.currentChunk = statement.optionalInt64(6);
            row.updatedAt = statement.optionalText(7);
            row.retryAfter = statement.optionalText(8);
            row.lastVerifiedAt = statement.optionalText(9);
            row.mediaTrack = statement.text(10);
            row.destinationProfileID = statement.optionalText(11);
            row.currentFileID = statement.optionalText(12);
            row.batchActive = statement.flag(13);
            jobs.push_back(std::move(row));
        }
    }
    if (jobs.empty()) return {};
    {
        std::vector<std::string> ids;
        ids.reserve(jobs.size());
        for (const JobRow& row : jobs) ids.push_back(row.id);
        const std::vector<store_detail::JobFileSums> sums = snapshotFileSums_.get(connection(), stamp, ids);
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            jobs[i].fileRows = sums[i].fileRows;
            jobs[i].selectedFiles = sums[i].selectedFiles;
            jobs[i].bytesTotal = sums[i].bytesTotal;
            jobs[i].verifiedBytes = sums[i].verifiedBytes;
            jobs[i].verifiedFiles = sums[i].verifiedFiles;
        }
    }
    {
        Statement decision = prepare(kSelectAwaitsDecision);
        for (JobRow& row : jobs) {
            if (row.fileRows == 0 || row.selectedFiles > 0) continue;
            decision.reset();
            decision.bindText(1, row.id);
            row.awaitsDecision = decision.step() && decision.flag(0);
        }
    }
    // A job is shown when it has no job_files row at all, an included file, or a file that
    // awaits a person's decision; one whose files are all excluded would only show "0 of 0".
    std::erase_if(jobs, [](const JobRow& row) {
        return row.fileRows > 0 && row.selectedFiles == 0 && !row.awaitsDecision;
    });
    if (jobs.empty()) return {};

    // Pending and failed verifications of all jobs: one read of a small table.
    std::unordered_map<std::string, JobVerifications> verifications;
    {
        Statement statement = prepare(
            "SELECT job_id,file_id,state,last_error,staged_at,updated_at FROM pending_verifications "
            "WHERE state IN('pending','failed');");
        while (statement.step()) {
            JobVerifications& entry = verifications[statement.text(0)];
            if (statement.text(2) == "pending") {
                ++entry.pendingCount;
                std::pair<std::string, std::string> key{statement.text(4), statement.text(1)};
                if (!entry.firstPending || key < *entry.firstPending) entry.firstPending = std::move(key);
            } else if (!statement.isNull(3)) {
                std::pair<std::string, std::string> key{statement.text(5), statement.text(3)};
                if (!entry.newestFailedError || key.first > entry.newestFailedError->first) {
                    entry.newestFailedError = std::move(key);
                }
            }
        }
    }

    // The newest speed sample (the last written) of the last 15 seconds, per job. Unordered,
    // the statement reads the few recent samples through speed_samples_bucket; ordered by id
    // it would walk all of them.
    std::unordered_map<std::string, std::optional<double>> recentSpeeds;
    {
        std::unordered_map<std::string, std::int64_t> newestSample;
        Statement statement = prepare(
            "SELECT id,job_id,average_bps FROM speed_samples WHERE bucket_start>=datetime('now','-15 seconds');");
        while (statement.step()) {
            const std::int64_t id = statement.int64(0);
            const auto [newest, first] = newestSample.try_emplace(statement.text(1), id);
            if (!first && newest->second > id) continue;
            newest->second = id;
            recentSpeeds[newest->first] = statement.optionalReal(2);
        }
    }

    // The newest recorded reason of each job that shows one (failed or waiting jobs): one
    // pass over the history from its newest row, ending as soon as every such job is found.
    std::unordered_map<std::string, std::string> recordedReasons;
    {
        std::set<std::string> wanted;
        for (const JobRow& row : jobs) {
            if (row.state && showsRecordedReason(*row.state)) wanted.insert(row.id);
        }
        if (!wanted.empty()) recordedReasons = snapshotReasons_.get(stamp, wanted, [&] {
            std::unordered_map<std::string, std::string> reasons;
            std::set<std::string> missing = wanted;
            Statement statement = prepare(
                "SELECT job_id,reason FROM job_history WHERE reason IS NOT NULL AND event NOT IN("
                "'verified','started','chunk_completed','download_staged_for_verification','queued',"
                "'source_unplayable') ORDER BY id DESC;");
            while (!missing.empty() && statement.step()) {
                auto found = missing.find(statement.text(0));
                if (found == missing.end()) continue;
                reasons.emplace(*found, statement.text(1));
                missing.erase(found);
            }
            return reasons;
        });
    }

    Statement currentFileQuery = prepare(kSelectCurrentFile);
    Statement queuedChunkBytes =
        prepare("SELECT max(bytes_written) FROM chunks WHERE file_id=?1 AND state='queued';");
    Statement newestChunkByte = prepare(
        "SELECT max(updated_at) FROM chunks WHERE file_id=?1 AND state='queued' AND bytes_written>0;");
    auto singleText = [](Statement& statement, const std::string& key) -> std::optional<std::string> {
        statement.reset();
        statement.bindText(1, key);
        return statement.step() ? statement.optionalText(0) : std::nullopt;
    };

    // The freshest byte of any file of each job between two files of a batch.
    std::unordered_map<std::string, std::optional<std::string>> batchBytes;
    {
        std::vector<std::string> batchJobs;
        for (const JobRow& row : jobs) {
            if (row.batchActive) batchJobs.push_back(row.id);
        }
        if (!batchJobs.empty()) batchBytes = snapshotBatchBytes_.get(stamp, batchJobs, [&] {
            std::unordered_map<std::string, std::optional<std::string>> bytes;
            Statement newestJobByte = prepare(
                "SELECT max(t.last_byte_at) FROM job_files jf JOIN transfer_telemetry t ON t.file_id=jf.file_id "
                "WHERE jf.job_id=?1;");
            for (const std::string& id : batchJobs) bytes.emplace(id, singleText(newestJobByte, id));
            return bytes;
        });
    }

    std::vector<QueueSnapshot> snapshots;
    snapshots.reserve(jobs.size());
    for (const JobRow& row : jobs) {
        const auto verificationEntry = verifications.find(row.id);
        const JobVerifications* jobVerifications =
            verificationEntry == verifications.end() ? nullptr : &verificationEntry->second;

        std::optional<std::string> currentFileID = row.currentFileID;
        if (!currentFileID && jobVerifications && jobVerifications->firstPending) {
            currentFileID = jobVerifications->firstPending->second;
        }
        CurrentFile current;
        if (currentFileID) {
            currentFileQuery.reset();
            currentFileQuery.bindText(1, *currentFileID);
            if (currentFileQuery.step()) {
                current.displayPath = currentFileQuery.optionalText(0);
                current.verificationState = currentFileQuery.optionalText(1);
                current.hasTelemetry = currentFileQuery.flag(2);
                current.durableBytes = currentFileQuery.int64(3);
                current.inflightBytes = currentFileQuery.int64(4);
                current.lastByteAt = currentFileQuery.optionalText(5);
                current.lastByteIsRecent = currentFileQuery.flag(6);
                current.rollingBps = currentFileQuery.optionalReal(7);
                current.retryAt = currentFileQuery.optionalText(8);
                current.retryCount = currentFileQuery.int64(9);
                current.lastError = currentFileQuery.optionalText(10);
                current.bufferBytes = currentFileQuery.int64(11);
                current.bufferCapacity = currentFileQuery.int64(12);
                current.pipelinePhase = currentFileQuery.optionalText(13);
            }
        }

        // Durable bytes of the current file (not yet verified), then bytes in flight.
        std::int64_t durable = 0;
        if (currentFileID && current.verificationState && *current.verificationState != "verified") {
            if (current.hasTelemetry) {
                durable = current.durableBytes;
            } else {
                queuedChunkBytes.reset();
                queuedChunkBytes.bindText(1, *currentFileID);
                if (queuedChunkBytes.step()) durable = queuedChunkBytes.optionalInt64(0).value_or(0);
            }
        }
        const std::int64_t inflight = row.state && *row.state == "downloading" ? current.inflightBytes : 0;

        QueueSnapshot snapshot;
        snapshot.id = row.id;
        snapshot.projectID = row.projectID;
        snapshot.projectName = row.projectName;
        snapshot.eventDate = parsedTime(row.eventDate);
        snapshot.fallbackDateReason = row.fallbackReason;
        snapshot.state = row.state ? transferStateFromRaw(*row.state).value_or(TransferState::failed_needs_attention)
                                   : TransferState::failed_needs_attention;
        snapshot.currentFile = current.displayPath;
        snapshot.currentChunk = row.currentChunk;
        snapshot.bytesCompleted = row.verifiedBytes + durable + inflight;
        snapshot.bytesTotal = row.bytesTotal;
        snapshot.durableBytesCompleted = row.verifiedBytes + durable;

        if (current.lastByteIsRecent) {
            snapshot.speedBytesPerSecond = current.rollingBps;
        } else if (auto speed = recentSpeeds.find(row.id); speed != recentSpeeds.end()) {
            snapshot.speedBytesPerSecond = speed->second;
        }

        std::optional<std::string> lastByte;
        if (row.batchActive) lastByte = batchBytes[row.id];
        if (!lastByte) lastByte = current.lastByteAt;
        if (!lastByte && currentFileID) lastByte = singleText(newestChunkByte, *currentFileID);
        snapshot.lastByteAt = parsedTime(lastByte);

        snapshot.lastActivityAt = parsedTime(row.updatedAt);
        snapshot.retryAt = parsedTime(current.retryAt ? current.retryAt : row.retryAfter);
        snapshot.retryCount = current.hasTelemetry ? current.retryCount : 0;

        std::optional<std::string> lastError = current.lastError;
        if (!lastError && row.state && *row.state == "failed_needs_attention" && jobVerifications &&
            jobVerifications->newestFailedError) {
            lastError = jobVerifications->newestFailedError->second;
        }
        if (!lastError && row.state && showsRecordedReason(*row.state)) {
            if (auto reason = recordedReasons.find(row.id); reason != recordedReasons.end()) lastError = reason->second;
        }
        snapshot.lastError = lastError;

        snapshot.lastVerifiedAt = parsedTime(row.lastVerifiedAt);
        snapshot.selectedFiles = row.selectedFiles;
        snapshot.verifiedFiles = row.verifiedFiles;
        snapshot.mediaTrack = row.mediaTrack == "photo" ? MediaTrack::photo : MediaTrack::video;
        snapshot.destinationProfileID = row.destinationProfileID;
        snapshot.bufferBytes = current.bufferBytes;
        snapshot.bufferCapacity = current.bufferCapacity;
        snapshot.pipelinePhase = current.pipelinePhase;
        snapshot.pendingVerifications = jobVerifications ? jobVerifications->pendingCount : 0;

        // The estimate, kept stable from one poll to the next by its scope's previous one.
        const std::vector<ThroughputBucketSample>& trackSamples =
            snapshot.mediaTrack == MediaTrack::photo ? photoSamples : videoSamples;
        const std::vector<ThroughputBucketSample>& samples = trackSamples.empty() ? overallSamples : trackSamples;
        const std::int64_t remaining = std::max<std::int64_t>(snapshot.bytesTotal - snapshot.bytesCompleted, 0);
        StableETAEstimate estimate = store_detail::wholeStore(*this).refreshStableETALocked(
            std::string(kProjectETAScopePrefix) + row.id, remaining, samples, now);
        snapshot.etaSeconds = estimate.seconds;
        snapshot.etaEstimate = std::move(estimate);

        snapshots.push_back(std::move(snapshot));
    }
    return snapshots;
}

std::vector<store_detail::JobFileSums> QueueCommandStore::jobFileSumsLocked(const std::optional<ReadStamp>& stamp,
                                                                            const std::vector<std::string>& jobIDs) {
    return snapshotFileSums_.get(connection(), stamp, jobIDs);
}

QueueCommandStore::SnapshotReads QueueCommandStore::snapshotReadsForTesting() {
    OperationLock lock(*this);
    return {snapshotFileSums_.merges(), snapshotFileSums_.jobsSummedAlone(), snapshotReasons_.reads()};
}

// ---- Files of a job ------------------------------------------------------------------------

QueueFilePage QueueCommandStore::loadQueueFiles(const std::string& jobID, std::int64_t offset,
                                                std::int64_t limit) {
    const std::int64_t pageSize = std::clamp<std::int64_t>(limit, 1, kMaxQueueFilePageSize);
    const std::int64_t start = std::max<std::int64_t>(offset, 0);
    QueueFilePage page;
    std::vector<QueueFileRow> rows;
    {
        OperationLock lock(*this);
        {
            Statement total = prepare("SELECT count(*) FROM job_files WHERE job_id=?1;");
            total.bindText(1, jobID);
            page.totalFiles = total.step() ? total.int64(0) : 0;
        }
        Statement statement = prepare(kSelectQueueFilePage);
        statement.bindText(1, jobID).bindInt(2, pageSize).bindInt(3, start);
        while (statement.step()) rows.push_back(readQueueFileRow(statement, false));
    }
    for (QueueFileRow& row : rows) page.files.push_back(finishQueueFile(std::move(row)));
    const std::int64_t next = start + static_cast<std::int64_t>(page.files.size());
    if (next < page.totalFiles) page.nextOffset = next;
    return page;
}

std::optional<QueueFileSnapshot> QueueCommandStore::loadCurrentQueueFile(const std::string& jobID) {
    std::optional<QueueFileRow> row;
    {
        OperationLock lock(*this);
        Statement statement = prepare(kSelectCurrentQueueFile);
        statement.bindText(1, jobID);
        if (statement.step()) row = readQueueFileRow(statement, true);
    }
    if (!row) return std::nullopt;
    return finishQueueFile(std::move(*row));
}

std::optional<std::string> QueueCommandStore::loadLatestPartialPath(const std::string& fileID) {
    OperationLock lock(*this);
    Statement statement = prepare(
        "SELECT partial_path FROM chunks WHERE file_id=?1 AND bytes_written>0 "
        "ORDER BY bytes_written DESC,updated_at DESC LIMIT 1;");
    statement.bindText(1, fileID);
    if (!statement.step()) return std::nullopt;
    return statement.optionalText(0);
}

// ---- The folder of a project ---------------------------------------------------------------

std::optional<std::string> QueueCommandStore::loadProjectFolderPath(const std::string& jobID) {
    std::string destination;
    std::string projectName;
    std::optional<std::string> duplicatePath;
    {
        OperationLock lock(*this);
        Statement statement = prepare(
            "SELECT COALESCE(j.destination_root_snapshot,d.destination_path,''),"
            "COALESCE(NULLIF(p.archive_folder_name,''),p.title),"
            "(SELECT f.duplicate_of_path FROM job_files jf JOIN files f ON f.id=jf.file_id "
            "WHERE jf.job_id=j.id AND f.duplicate_of_path IS NOT NULL ORDER BY f.verified_at DESC LIMIT 1) "
            "FROM jobs j JOIN projects p ON p.id=j.project_id LEFT JOIN destinations d ON d.id=j.destination_id "
            "WHERE j.id=?1;");
        statement.bindText(1, jobID);
        if (!statement.step()) return std::nullopt;
        destination = statement.text(0);
        projectName = statement.text(1);
        duplicatePath = statement.optionalText(2);
    }
    // The disk is read outside the store's lock.
    if (destination.empty()) return std::nullopt;
    const fs::path root = platform::standardizedPath(destination);
    const std::vector<std::string> rootParts = components(root);

    // A file already on the disk shows where its project lies: the project folder below the
    // root, or below a year (or undated) folder there.
    if (duplicatePath) {
        const std::vector<std::string> parts = components(platform::standardizedPath(*duplicatePath));
        if (parts.size() > rootParts.size() && std::equal(rootParts.begin(), rootParts.end(), parts.begin())) {
            fs::path candidate = root / parts[rootParts.size()];
            const std::string& first = parts[rootParts.size()];
            if ((isYearFolderName(first) || first == kUndatedProjectFolderName) && parts.size() > rootParts.size() + 2) {
                candidate /= parts[rootParts.size() + 1];
            }
            if (pathExists(candidate)) return candidate.string();
        }
    }
    const fs::path expected = expectedProjectFolder(root, projectName);
    if (pathExists(expected)) return expected.string();
    return std::nullopt;
}

}  // namespace vandrel
