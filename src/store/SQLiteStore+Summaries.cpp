// The figures around the queue: totals of the active queue with the free space of the
// archive disks and the capacity warning, a track's overview with its capacity forecast,
// recently verified work, files that may already lie on a disk, two size lookups and the
// inventory table of all projects.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/SQLiteStore.h"
#include "support/Json.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// The durable bytes of a file: its telemetry, else its largest durable chunk, else 0.
#define VANDREL_FILE_DURABLE_BYTES                                                                        \
    "COALESCE(t.durable_bytes,(SELECT max(c.bytes_written) FROM chunks c WHERE c.file_id=f.id AND c.state='queued'),0)"

// Per track: the included job files of active jobs (every state but "skipped_for_now").
constexpr const char* kSelectActiveFileFigures =
    "SELECT j.media_track,count(*),"
    "COALESCE(sum(f.verification_state='verified'),0),"
    "COALESCE(sum(f.size),0),"
    "COALESCE(sum(CASE WHEN f.verification_state='verified' THEN f.size END),0),"
    "COALESCE(sum(CASE WHEN f.verification_state<>'verified' THEN min(f.size," VANDREL_FILE_DURABLE_BYTES ") END),0) "
    "FROM jobs j JOIN job_files jf ON jf.job_id=j.id JOIN files f ON f.id=jf.file_id "
    "LEFT JOIN transfer_telemetry t ON t.file_id=f.id "
    "WHERE j.state<>'skipped_for_now' AND jf.included=1 GROUP BY j.media_track;";

// The excluded job files of active jobs, and those among them that may duplicate a file on a disk.
constexpr const char* kSelectExcludedFileFigures =
    "SELECT count(*),COALESCE(sum(f.duplicate_of_path IS NOT NULL),0),"
    "COALESCE(sum(CASE WHEN f.duplicate_of_path IS NOT NULL THEN f.size END),0) "
    "FROM jobs j JOIN job_files jf ON jf.job_id=j.id JOIN files f ON f.id=jf.file_id "
    "WHERE j.state<>'skipped_for_now' AND jf.included=0;";

constexpr const char* kSelectActiveProjects =
    "SELECT count(*),COALESCE(sum(j.state='verified'),0) FROM jobs j WHERE j.state<>'skipped_for_now' "
    "AND EXISTS(SELECT 1 FROM job_files jf WHERE jf.job_id=j.id AND jf.included=1);";

constexpr const char* kSelectOverlapDedupe =
    "SELECT COALESCE(json_extract(value_json,'$.files'),0),COALESCE(json_extract(value_json,'$.bytes'),0) "
    "FROM app_settings WHERE key='inventory_overlap_dedupe';";

std::optional<std::int64_t> systemFreeSpace(const fs::path& folder) {
    std::error_code error;
    const fs::space_info space = fs::space(folder, error);
    if (error || space.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(space.available);
}

bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// One archive disk as the capacity warning sees it: the tracks written to it share its space.
struct DiskDemand {
    std::string destinationPath;
    std::int64_t reserveBytes = 0;
    std::int64_t remainingBytes = 0;
};

}  // namespace

void SQLiteStore::setFreeSpaceReaderForTesting(FreeSpaceReader reader) {
    OperationLock lock(*this);
    freeSpaceReader_ = std::move(reader);
}

// ---- The active queue ----------------------------------------------------------------------

QueueAggregateSummary SQLiteStore::loadQueueAggregateSummary(SystemTime now) {
    std::map<MediaTrack, std::int64_t> remainingByTrack;
    std::optional<DestinationIdentity> legacy;
    std::map<MediaTrack, DestinationIdentity> trackDisks;
    std::vector<ThroughputBucketSample> samples;
    FreeSpaceReader freeSpaceReader;
    std::int64_t partialBytes = 0;
    QueueAggregateSummary summary;
    {
        OperationLock lock(*this);
        {
            Statement statement = prepare(kSelectActiveProjects);
            if (statement.step()) {
                summary.totalProjects = statement.int64(0);
                summary.readyProjects = statement.int64(1);
            }
        }
        {
            Statement statement = prepare(kSelectActiveFileFigures);
            while (statement.step()) {
                const MediaTrack track = statement.text(0) == "photo" ? MediaTrack::photo : MediaTrack::video;
                summary.totalFiles += statement.int64(1);
                summary.verifiedFiles += statement.int64(2);
                summary.selectedBytes += statement.int64(3);
                summary.verifiedBytes += statement.int64(4);
                const std::int64_t partial = statement.int64(5);
                partialBytes += partial;
                remainingByTrack[track] +=
                    std::max<std::int64_t>(statement.int64(3) - statement.int64(4) - partial, 0);
            }
        }
        {
            Statement statement = prepare(kSelectExcludedFileFigures);
            if (statement.step()) {
                summary.excludedFiles = statement.int64(0);
                summary.potentialDuplicateFiles = statement.int64(1);
                summary.potentialDuplicateBytes = statement.int64(2);
            }
        }
        {
            Statement statement = prepare(kSelectOverlapDedupe);
            if (statement.step()) {
                summary.overlapDeduplicatedFiles = statement.int64(0);
                summary.overlapDeduplicatedBytes = statement.int64(1);
            }
        }
        // The legacy destination is the video track's disk; the photo track has its own
        // profile. Both feed the capacity warning.
        if (hasAppliedMigrationLocked(10)) {
            if (auto video = loadDestinationProfileLocked(MediaTrack::video); video && video->identity) {
                legacy = video->identity;
            }
            if (auto photo = loadDestinationProfileLocked(MediaTrack::photo); photo && photo->identity) {
                trackDisks[MediaTrack::photo] = *photo->identity;
            }
        }
        if (!legacy) legacy = loadLatestLegacyDestinationLocked();
        if (legacy) trackDisks[MediaTrack::video] = *legacy;
        samples = loadThroughputBucketsLocked(now);
        freeSpaceReader = freeSpaceReader_;
    }

    summary.remainingProjects = std::max<std::int64_t>(summary.totalProjects - summary.readyProjects, 0);
    summary.remainingFiles = std::max<std::int64_t>(summary.totalFiles - summary.verifiedFiles, 0);
    summary.remainingBytes =
        std::max<std::int64_t>(summary.selectedBytes - summary.verifiedBytes - partialBytes, 0);

    // Free space is read outside the store's lock. Tracks whose folders lie on one volume
    // share its free space, so their remaining bytes are compared with it together.
    std::map<std::string, DiskDemand> disks;
    for (const auto& [track, identity] : trackDisks) {
        DiskDemand& disk = disks[identity.volumeUUID];
        if (disk.destinationPath.empty()) disk.destinationPath = identity.destinationPath;
        disk.reserveBytes = std::max(disk.reserveBytes, identity.safetyReserveBytes);
        disk.remainingBytes += remainingByTrack[track];
    }
    std::map<std::string, std::optional<std::int64_t>> freeByVolume;
    for (const auto& [volume, disk] : disks) {
        std::optional<std::int64_t> free;
        if (!disk.destinationPath.empty() && exists(disk.destinationPath)) {
            free = freeSpaceReader ? freeSpaceReader(disk.destinationPath) : systemFreeSpace(disk.destinationPath);
        }
        freeByVolume[volume] = free;
        if (free && *free - disk.reserveBytes < disk.remainingBytes) {
            summary.capacityWarning = std::string(kCapacityWarningText);
        }
    }
    if (legacy) {
        summary.safetyReserveBytes = legacy->safetyReserveBytes;
        const std::optional<std::int64_t> free = freeByVolume[legacy->volumeUUID];
        if (free) {
            summary.freeBytes = free;
            summary.projectedFreeBytes = *free - disks[legacy->volumeUUID].remainingBytes;
        }
    }

    {
        OperationLock lock(*this);
        summary.activeQueueETA = refreshStableETALocked(std::string(kActiveQueueETAScope), summary.remainingBytes,
                                                        samples, now);
    }
    return summary;
}

// ---- One track -----------------------------------------------------------------------------

TrackQueueOverview SQLiteStore::loadTrackQueueOverview(MediaTrack track, DestinationHealth health,
                                                       std::optional<std::int64_t> freeBytes, SystemTime now) {
    OperationLock lock(*this);
    const std::optional<DestinationProfile> stored = loadDestinationProfileLocked(track);
    TrackQueueOverview overview;
    overview.mediaTrack = track;
    overview.health = health;
    overview.freeBytes = freeBytes;
    if (stored) {
        overview.destinationProfileID = stored->id;
        overview.destinationName = stored->displayName;
        if (stored->identity) {
            overview.destinationPath = stored->identity->destinationPath;
            overview.volumeUUID = stored->identity->volumeUUID;
        }
    } else {
        overview.destinationProfileID = DestinationProfile::idFor(track);
        overview.destinationName = track == MediaTrack::video ? "Video archive" : "Photo archive";
    }

    const std::string trackText(rawValue(track));
    {
        Statement statement = prepare(
            "SELECT count(*),COALESCE(sum(j.state='verified'),0) FROM jobs j WHERE j.media_track=?1 "
            "AND j.state<>'skipped_for_now' AND EXISTS(SELECT 1 FROM job_files jf WHERE jf.job_id=j.id "
            "AND jf.included=1);");
        statement.bindText(1, trackText);
        if (statement.step()) {
            overview.totalProjects = statement.int64(0);
            overview.readyProjects = statement.int64(1);
        }
        overview.remainingProjects = std::max<std::int64_t>(overview.totalProjects - overview.readyProjects, 0);
    }
    {
        Statement statement = prepare(
            "SELECT COALESCE(sum(CASE WHEN f.verification_state='verified' THEN 0 "
            "ELSE max(f.size-" VANDREL_FILE_DURABLE_BYTES ",0) END),0) "
            "FROM jobs j JOIN job_files jf ON jf.job_id=j.id JOIN files f ON f.id=jf.file_id "
            "LEFT JOIN transfer_telemetry t ON t.file_id=f.id "
            "WHERE j.media_track=?1 AND j.state<>'skipped_for_now' AND jf.included=1;");
        statement.bindText(1, trackText);
        if (statement.step()) overview.remainingBytes = statement.int64(0);
    }
    overview.reservedBytes = overview.remainingBytes;
    if (freeBytes) overview.projectedFreeBytes = *freeBytes - overview.remainingBytes;
    {
        Statement statement = prepare(
            "SELECT p.title,t.rolling_bps FROM jobs j JOIN projects p ON p.id=j.project_id "
            "LEFT JOIN transfer_telemetry t ON t.file_id=j.current_file_id "
            "WHERE j.media_track=?1 AND j.state IN('downloading','verifying','pause_requested','retry_backoff',"
            "'waiting_for_network','waiting_for_disk','waiting_for_new_disk','insufficient_space') "
            "ORDER BY j.priority DESC,j.queue_position LIMIT 1;");
        statement.bindText(1, trackText);
        if (statement.step()) {
            overview.currentProject = statement.text(0);
            overview.speedBytesPerSecond = statement.optionalReal(1);
        }
    }

    const std::vector<ThroughputBucketSample> samples = loadTrackThroughputBucketsLocked(track, now);
    overview.eta = refreshStableETALocked(std::string(kActiveQueueETAScope) + ":" + trackText,
                                          overview.remainingBytes, samples, now);

    if (freeBytes) {
        try {
            const std::optional<DestinationProfile> profile = loadDestinationProfileLocked(track);
            const std::vector<ProjectCapacityCandidate> candidates = loadProjectCapacityCandidatesLocked(track);
            const std::optional<DestinationIdentity> identity = profile ? profile->identity : std::nullopt;
            overview.capacityForecast =
                capacityForecast(candidates, *freeBytes, profile ? profile->tempOverheadBytes : 0,
                                 identity ? identity->safetyReserveBytes : 0,
                                 identity ? std::optional<std::string>(identity->volumeUUID) : std::nullopt,
                                 overview.eta);
        } catch (const std::exception&) {
            // The forecast is left out when its inputs cannot be read.
        }
    }
    return overview;
}

std::vector<RealizedThroughput> SQLiteStore::loadRecentlyVerified(MediaTrack track,
                                                                  const std::vector<std::int64_t>& windowMinutes) {
    std::vector<RealizedThroughput> results;
    if (windowMinutes.empty()) return results;
    OperationLock lock(*this);
    Statement statement = prepare(
        "SELECT count(*),COALESCE(sum(b),0) FROM (SELECT max(h.bytes) AS b FROM job_history h "
        "JOIN jobs j ON j.id=h.job_id WHERE h.event='verified' AND j.media_track=?1 "
        "AND h.timestamp>=datetime('now',?2) GROUP BY h.file_id);");
    for (const std::int64_t window : windowMinutes) {
        const std::int64_t minutes = std::max<std::int64_t>(window, 1);
        statement.reset();
        std::string modifier = std::to_string(-minutes);
        modifier += " minutes";
        statement.bindText(1, rawValue(track)).bindText(2, modifier);
        RealizedThroughput entry;
        entry.minutes = window;
        if (statement.step()) {
            entry.files = statement.int64(0);
            entry.bytes = statement.int64(1);
        }
        results.push_back(entry);
    }
    return results;
}

// ---- Files to look for on a disk and size lookups ------------------------------------------

std::vector<LocalFileCandidate> SQLiteStore::loadLocalFileCandidates() {
    OperationLock lock(*this);
    Statement statement = prepare(
        "SELECT f.id,f.project_id,COALESCE(NULLIF(p.archive_folder_name,''),p.title),s.root_kind,"
        "COALESCE(o.relative_path,f.local_relative_path),f.size,f.content_hash,f.rev,f.verification_state,"
        "f.local_size,f.local_mtime,f.local_hash,"
        "COALESCE((SELECT j.destination_root_snapshot FROM job_files jf JOIN jobs j ON j.id=jf.job_id "
        "WHERE jf.file_id=f.id AND jf.included=1 AND j.destination_root_snapshot IS NOT NULL "
        "ORDER BY j.updated_at DESC LIMIT 1),dp.destination_path) "
        "FROM files f JOIN projects p ON p.id=f.project_id JOIN sources s ON s.id=f.source_id "
        "JOIN destination_profiles dp ON dp.media_track=f.media_track AND dp.enabled=1 "
        "AND dp.destination_path IS NOT NULL "
        "LEFT JOIN local_path_overrides o ON o.file_id=f.id "
        "WHERE f.included=1 AND f.verification_state<>'verified' ORDER BY p.title,f.display_path;");
    std::vector<LocalFileCandidate> candidates;
    while (statement.step()) candidates.push_back(decodeLocalFileCandidateRow(statement));
    return candidates;
}

std::optional<std::string> SQLiteStore::findFileDisplayPathBySize(std::int64_t minimumBytes,
                                                                  std::int64_t maximumBytes) {
    OperationLock lock(*this);
    Statement statement = prepare(
        "SELECT display_path FROM files WHERE included=1 AND size>=?1 AND size<=?2 "
        "ORDER BY size,display_path LIMIT 1;");
    statement.bindInt(1, std::max<std::int64_t>(minimumBytes, 0)).bindInt(2, std::max<std::int64_t>(maximumBytes, 0));
    if (!statement.step()) return std::nullopt;
    return statement.text(0);
}

std::optional<std::pair<std::string, std::int64_t>> SQLiteStore::findTrackFileBySize(MediaTrack track,
                                                                                     std::int64_t minimumBytes,
                                                                                     std::int64_t maximumBytes) {
    OperationLock lock(*this);
    Statement statement = prepare(
        "SELECT display_path,size FROM files WHERE media_track=?1 AND size>=?2 AND size<=?3 "
        "AND dropbox_id<>'' AND rev<>'' AND length(content_hash)=64 ORDER BY size,display_path LIMIT 1;");
    statement.bindText(1, rawValue(track))
        .bindInt(2, std::max<std::int64_t>(minimumBytes, 0))
        .bindInt(3, std::max<std::int64_t>(maximumBytes, 0));
    if (!statement.step()) return std::nullopt;
    return std::pair<std::string, std::int64_t>{statement.text(0), statement.int64(1)};
}

// ---- Inventory rows ------------------------------------------------------------------------

std::vector<InventoryRow> SQLiteStore::loadInventoryRows() {
    struct Summary {
        std::optional<std::string> sourcesJSON;  // only when $.sources is an array
        std::int64_t cloudFiles = 0;
        std::int64_t cloudBytes = 0;
        std::int64_t localFiles = 0;
        std::int64_t localBytes = 0;
    };
    OperationLock lock(*this);
    // The newest inventory summary of every project, read in one pass over the audit log.
    std::unordered_map<std::string, Summary> summaries;
    {
        Statement statement = prepare(
            "SELECT a.entity_id,CASE WHEN json_type(a.details_json,'$.sources')='array' "
            "THEN json_extract(a.details_json,'$.sources') END,"
            "COALESCE(json_extract(a.details_json,'$.cloudFiles'),0),"
            "COALESCE(json_extract(a.details_json,'$.cloudBytes'),0),"
            "COALESCE(json_extract(a.details_json,'$.localFiles'),0),"
            "COALESCE(json_extract(a.details_json,'$.localBytes'),0) "
            "FROM audit_log a WHERE a.id IN(SELECT max(id) FROM audit_log WHERE event_type='inventory_summary' "
            "AND entity_id IS NOT NULL GROUP BY entity_id);");
        while (statement.step()) {
            Summary& summary = summaries[statement.text(0)];
            summary.sourcesJSON = statement.optionalText(1);
            summary.cloudFiles = statement.int64(2);
            summary.cloudBytes = statement.int64(3);
            summary.localFiles = statement.int64(4);
            summary.localBytes = statement.int64(5);
        }
    }
    Statement statement = prepare(
        "SELECT id,title,event_date,COALESCE(mapping_status,'discovered') FROM projects "
        "ORDER BY event_date,title COLLATE NOCASE;");
    std::vector<InventoryRow> rows;
    while (statement.step()) {
        InventoryRow row;
        row.id = statement.text(0);
        row.projectName = statement.text(1);
        if (auto date = statement.optionalText(2)) row.eventDate = parseIso8601(*date, /*allowFraction=*/false);
        const std::string mappingStatus = statement.text(3);
        const Summary summary = summaries.count(row.id) ? summaries[row.id] : Summary{};
        if (summary.sourcesJSON) {
            const json sources = json::parse(*summary.sourcesJSON, nullptr, /*allow_exceptions=*/false);
            const bool allText = sources.is_array() && std::all_of(sources.begin(), sources.end(),
                                                                    [](const json& s) { return s.is_string(); });
            if (allText) {
                for (const json& source : sources) row.sourceLabels.push_back(source.get<std::string>());
            }
        }
        row.cloudFiles = summary.cloudFiles;
        row.cloudBytes = summary.cloudBytes;
        row.localFiles = summary.localFiles;
        row.localBytes = summary.localBytes;
        if (row.cloudFiles == 0) {
            row.status = std::string(kInventoryStatusNoCloudFiles);
        } else if (mappingStatus != "discovered") {
            row.status = mappingStatus;
        } else if (row.localFiles == 0) {
            row.status = std::string(kInventoryStatusNotDownloaded);
        } else if (row.localFiles == row.cloudFiles && row.localBytes == row.cloudBytes) {
            row.status = std::string(kInventoryStatusNeedsHashVerification);
        } else {
            row.status = std::string(kInventoryStatusPartial);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace vandrel
