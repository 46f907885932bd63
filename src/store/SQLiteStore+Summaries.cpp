// The figures around the queue: totals of the active queue with the free space of the
// archive disks and the capacity warning, a track's overview with its capacity forecast,
// recently verified work, files that may already lie on a disk, two size lookups and the
// inventory table of all projects.
#include "store/JobFileSums.h"
#include "store/SQLiteStore.h"
#include "store/Statement.h"
#include "store/StoreOperationHelpers.h"
#include "support/Json.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// The active jobs (every state but "skipped_for_now") with their track; their figures over
// their files come from the merge of JobFileSums.h.
constexpr const char* kSelectActiveJobs =
    "SELECT id,media_track,state='verified' FROM jobs WHERE state<>'skipped_for_now';";

// The excluded job files of active jobs that may duplicate a file on a disk: the few files
// with a duplicate path (read index files_possible_duplicates), then their job files. CROSS
// JOIN keeps that order: left to itself SQLite walks every job file and looks up its file.
constexpr const char* kSelectPotentialDuplicates =
    "SELECT count(*),COALESCE(sum(f.size),0) FROM files f CROSS JOIN job_files jf ON jf.file_id=f.id AND jf.included=0 "
    "JOIN jobs j ON j.id=jf.job_id WHERE f.duplicate_of_path IS NOT NULL AND j.state<>'skipped_for_now';";

// Both numbers come from one JSON settings value. A key missing from it reads as 0 through
// COALESCE, whereas a missing settings row yields no row at all, so the caller's step() fails and
// the summary keeps its initial figures.
constexpr const char* kSelectOverlapDedupe =
    "SELECT COALESCE(json_extract(value_json,'$.files'),0),COALESCE(json_extract(value_json,'$.bytes'),0) "
    "FROM app_settings WHERE key='inventory_overlap_dedupe';";

// The figures of one track's active queue over its included job files.
struct TrackFigures {
    std::int64_t projects = 0;       // active jobs with an included file
    std::int64_t readyProjects = 0;  // of those, the verified ones
    std::int64_t files = 0;
    std::int64_t verifiedFiles = 0;
    std::int64_t selectedBytes = 0;
    std::int64_t verifiedBytes = 0;
    // Durable bytes of files that are not verified yet. They don't overlap with verifiedBytes, so
    // both can be subtracted from selectedBytes without taking a byte off twice.
    std::int64_t partialBytes = 0;
    std::int64_t excludedFiles = 0;
    // What is left to write: the size of every unverified file less its durable bytes.
    std::int64_t remainingBytes() const {
        // With 100 bytes selected, 60 verified and 15 partial, 25 are left. The floor of 0 covers
        // durable bytes that add up to more than the recorded sizes, so callers don't get a
        // negative amount to write.
        return std::max<std::int64_t>(selectedBytes - verifiedBytes - partialBytes, 0);
    }
};

// No text is refused: whatever isn't "photo" becomes video. Each job therefore lands in exactly
// one of the two tracks, and adding up both tracks covers the whole active queue.
MediaTrack trackOf(std::string_view text) { return text == "photo" ? MediaTrack::photo : MediaTrack::video; }

// The figures of the merge's jobs whose stored track passes `take`, with the partial bytes
// of those tracks. With `sumsByJob` the figures of each job taken are kept there too, by id.
template <class Take>
TrackFigures mergedFigures(const store_detail::ActiveQueueMerge& merge, Take take,
                           std::unordered_map<std::string, store_detail::JobFileSums>* sumsByJob = nullptr) {
    TrackFigures entry;
    // ids, tracks, verified and sums are parallel: index i means the same job in all of them, so a
    // change that reorders or filters one must do the same to the others.
    for (std::size_t i = 0; i < merge.ids.size(); ++i) {
        if (!take(merge.tracks[i])) continue;
        const store_detail::JobFileSums& sum = merge.sums[i];
        // A job whose files are all excluded doesn't count as a project, neither in total nor as
        // ready, yet its excluded files are still added below.
        if (sum.selectedFiles > 0) {
            ++entry.projects;
            if (merge.verified[i]) ++entry.readyProjects;
        }
        entry.files += sum.selectedFiles;
        entry.verifiedFiles += sum.verifiedFiles;
        entry.selectedBytes += sum.bytesTotal;
        entry.verifiedBytes += sum.verifiedBytes;
        entry.excludedFiles += sum.excludedFiles;
        if (sumsByJob) sumsByJob->emplace(merge.ids[i], sum);
    }
    // Partial bytes are already summed per track text in the merge, so they are added once here,
    // outside the loop over jobs. Inside it they would be counted again for each job of the track.
    for (const auto& [track, bytes] : merge.partialBytes) {
        if (take(track)) entry.partialBytes += bytes;
    }
    return entry;
}

std::optional<std::int64_t> systemFreeSpace(const fs::path& folder) {
    std::error_code error;
    const fs::space_info space = fs::space(folder, error);
    // The standard library reports a value it can't determine as -1 in the unsigned type. Without
    // this test the cast below would turn it into -1 free bytes and look like a full disk, where
    // nullopt means unknown.
    if (error || space.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(space.available);
}

// The error_code overload keeps a failed lookup from throwing, so a path that can't be examined
// counts as absent.
bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(path, error);
}

// One archive disk as the capacity warning sees it: the tracks written to it share its space.
struct DiskDemand {
    // The first non-empty path among the tracks on this volume. One is enough, since it serves
    // just to ask for the volume's free space.
    std::string destinationPath;
    // The largest reserve of the tracks sharing the disk, not their sum, because one reserve
    // protects the whole volume. The remaining bytes below are added up instead.
    std::int64_t reserveBytes = 0;
    std::int64_t remainingBytes = 0;
};

}  // namespace

// The lock matches the one under which loadQueueAggregateSummary copies the reader, so a call in
// progress keeps the reader it copied. Passing an empty reader brings back systemFreeSpace.
void QueueCommandStore::setFreeSpaceReaderForTesting(FreeSpaceReader reader) {
    OperationLock lock(*this);
    freeSpaceReader_ = std::move(reader);
}

// Returns the shared merge of the active queue, reading the database only if something changed
// since the last call. The caller must hold the operation lock, since the cached pointer is read
// and replaced here. The result is const and shared, so a caller can go on using its merge after a
// newer one has taken its place in the cache.
std::shared_ptr<const store_detail::ActiveQueueMerge> QueueCommandStore::activeQueueMergeLocked() {
    sqlite3* db = connection();
    store_detail::ActiveQueueMerge::State state;
    state.connection = db;
    // Two counters are needed to notice a change: data_version moves when another connection
    // commits but not for this connection's own writes, which total_changes covers. Both are taken
    // before the tables are read, so a commit arriving in between makes the next comparison fail
    // and the merge is read again.
    state.dataVersion = queryIntLocked("PRAGMA data_version;");
    state.ownChanges = sqlite3_total_changes64(db);
    if (activeQueueMerge_ && activeQueueMerge_->read == state) return activeQueueMerge_;
    const std::optional<ReadStamp> stamp = readStampLocked();
    auto merge = std::make_shared<store_detail::ActiveQueueMerge>();
    merge->read = state;
    {
        Statement statement(db, kSelectActiveJobs);
        while (statement.step()) {
            merge->ids.push_back(statement.text(0));
            merge->tracks.push_back(statement.text(1));
            merge->verified.push_back(statement.flag(2));
        }
    }
    // The jobs' figures as the snapshots keep them: after a download's commit only the jobs
    // whose change mark moved are summed again.
    merge->sums = snapshotFileSums_.get(db, stamp, merge->ids);
    // Per track, the partial bytes of the active jobs: their unverified files' durable bytes.
    merge->durable = store_detail::durableBytesByJob(db);
    // Looking up by the active ids keeps durable bytes of other jobs out of the track totals, and
    // a job without an entry adds nothing. The complete per-job map stays in the merge because the
    // capacity forecast uses it too.
    for (std::size_t i = 0; i < merge->ids.size(); ++i) {
        const auto found = merge->durable.find(merge->ids[i]);
        if (found != merge->durable.end()) merge->partialBytes[merge->tracks[i]] += found->second.unverifiedPart;
    }
    // The merge is published once it is complete. If a read above throws, the earlier merge stays
    // cached under its old state, and a later call with a different state still reads afresh.
    activeQueueMerge_ = merge;
    return merge;
}

// ---- The active queue ----------------------------------------------------------------------

QueueAggregateSummary QueueCommandStore::loadQueueAggregateSummary(SystemTime now) {
    // These variables carry the results of the first locked block to the disk checks and the ETA,
    // which run after that lock is released.
    std::map<MediaTrack, std::int64_t> remainingByTrack;
    std::optional<DestinationIdentity> legacy;
    std::map<MediaTrack, DestinationIdentity> trackDisks;
    std::vector<ThroughputBucketSample> samples;
    FreeSpaceReader freeSpaceReader;
    std::int64_t partialBytes = 0;
    QueueAggregateSummary summary;
    {
        OperationLock lock(*this);
        const std::shared_ptr<const store_detail::ActiveQueueMerge> merge = activeQueueMergeLocked();
        std::map<MediaTrack, TrackFigures> byTrack;
        for (const MediaTrack track : {MediaTrack::photo, MediaTrack::video}) {
            // A track text of neither kind counts with the video track.
            byTrack[track] = mergedFigures(*merge, [track](const std::string& text) { return trackOf(text) == track; });
        }
        for (const auto& [track, figures] : byTrack) {
            summary.totalProjects += figures.projects;
            summary.readyProjects += figures.readyProjects;
            summary.totalFiles += figures.files;
            summary.verifiedFiles += figures.verifiedFiles;
            summary.selectedBytes += figures.selectedBytes;
            summary.verifiedBytes += figures.verifiedBytes;
            summary.excludedFiles += figures.excludedFiles;
            partialBytes += figures.partialBytes;
            // The floor of 0 applies to each track here but to the whole queue further down. If
            // photo overshoots by 2 bytes and video has 50 left, the tracks hold 0 and 50 while
            // the queue shows 48. Disks are judged by the track figures.
            remainingByTrack[track] += figures.remainingBytes();
        }
        {
            Statement statement = prepare(kSelectPotentialDuplicates);
            if (statement.step()) {
                summary.potentialDuplicateFiles = statement.int64(0);
                summary.potentialDuplicateBytes = statement.int64(1);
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
            // Before migration 10 is applied no profile is read, so the photo track has no disk
            // here and the video disk can come only from the fallback below. A profile without an
            // identity is passed over in the same way.
            if (auto video = store_detail::wholeStore(*this).loadDestinationProfileLocked(MediaTrack::video);
                video && video->identity) {
                legacy = video->identity;
            }
            if (auto photo = store_detail::wholeStore(*this).loadDestinationProfileLocked(MediaTrack::photo);
                photo && photo->identity) {
                trackDisks[MediaTrack::photo] = *photo->identity;
            }
        }
        if (!legacy)
            legacy = store_detail::wholeStore(*this).loadLatestLegacyDestinationLocked();
        // Entering the legacy disk under video guarantees that its volume appears in both maps
        // built below, which the lookups for the free space figures rely on.
        if (legacy) trackDisks[MediaTrack::video] = *legacy;
        samples = store_detail::wholeStore(*this).loadThroughputBucketsLocked(now);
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
        // Grouping by volume UUID is what joins the tracks. With photo needing 300 and video 500
        // on one volume, and reserves of 50 and 20, the entry ends with 800 remaining and a
        // reserve of 50. Checked separately, each track could seem to fit although the two
        // together don't.
        DiskDemand& disk = disks[identity.volumeUUID];
        if (disk.destinationPath.empty()) disk.destinationPath = identity.destinationPath;
        disk.reserveBytes = std::max(disk.reserveBytes, identity.safetyReserveBytes);
        disk.remainingBytes += remainingByTrack[track];
    }
    std::map<std::string, std::optional<std::int64_t>> freeByVolume;
    for (const auto& [volume, disk] : disks) {
        std::optional<std::int64_t> free;
        // A destination folder that isn't there leaves the free space unknown, and an unknown
        // value raises no warning below.
        if (!disk.destinationPath.empty() && exists(disk.destinationPath)) {
            free = freeSpaceReader ? freeSpaceReader(disk.destinationPath) : systemFreeSpace(disk.destinationPath);
        }
        freeByVolume[volume] = free;
        // The reserve is taken off before comparing, and an exact fit still passes: with 1000 free
        // and 50 reserved, 950 remaining bytes raise no warning and 951 do. One disk that falls
        // short is enough to set the warning for the whole queue.
        if (free && *free - disk.reserveBytes < disk.remainingBytes) {
            summary.capacityWarning = std::string(kCapacityWarningText);
        }
    }
    if (legacy) {
        summary.safetyReserveBytes = legacy->safetyReserveBytes;
        // Reuses the reading taken for the warning, so the warning and the figures shown can't
        // disagree because of a second measurement.
        const std::optional<std::int64_t> free = freeByVolume[legacy->volumeUUID];
        if (free) {
            summary.freeBytes = free;
            // Subtracts what all tracks sharing this volume still have to write, not just video.
            // The reserve isn't deducted, as it is reported in its own field, and the result can
            // be negative when the queue doesn't fit.
            summary.projectedFreeBytes = *free - disks[legacy->volumeUUID].remainingBytes;
        }
    }

    {
        // The lock was released for the disk checks, so it has to be taken again for the ETA
        // refresh. The queue may have changed meanwhile; the ETA still uses the bytes, samples and
        // time from the first block and so matches the rest of the summary.
        OperationLock lock(*this);
        summary.activeQueueETA = store_detail::wholeStore(*this).refreshStableETALocked(
            std::string(kActiveQueueETAScope), summary.remainingBytes, samples, now);
    }
    return summary;
}

// ---- One track -----------------------------------------------------------------------------

TrackQueueOverview QueueCommandStore::loadTrackQueueOverview(MediaTrack track, DestinationHealth health,
                                                             std::optional<std::int64_t> freeBytes,
                                                             SystemTime now) {
    // One lock covers the whole method, so the profile, the figures, the current job and the ETA
    // are read without another holder of the lock changing them in between. Health and free space
    // come from the caller, which keeps disk access out of this section.
    OperationLock lock(*this);
    const std::optional<DestinationProfile> stored =
        store_detail::wholeStore(*this).loadDestinationProfileLocked(track);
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
    // The capacity forecast's candidates take their figures from the same merge.
    std::unordered_map<std::string, store_detail::JobFileSums> sumsByJob;
    const std::shared_ptr<const store_detail::ActiveQueueMerge> merge = activeQueueMergeLocked();
    {
        // The track text must match exactly here, unlike in the queue totals, where an unknown
        // text counts as video. The per-job figures are collected only when free space is known,
        // because nothing but the forecast needs them.
        const TrackFigures figures = mergedFigures(
            *merge, [&trackText](const std::string& text) { return text == trackText; },
            freeBytes ? &sumsByJob : nullptr);
        overview.totalProjects = figures.projects;
        overview.readyProjects = figures.readyProjects;
        overview.remainingProjects = std::max<std::int64_t>(overview.totalProjects - overview.readyProjects, 0);
        overview.remainingBytes = figures.remainingBytes();
    }
    overview.reservedBytes = overview.remainingBytes;
    if (freeBytes) overview.projectedFreeBytes = *freeBytes - overview.remainingBytes;
    {
        // Picks the one job to show as current: among the listed states, the highest priority,
        // then the lowest queue position. The LEFT JOIN keeps a job that has no telemetry yet,
        // which then shows its title without a speed.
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

    const std::vector<ThroughputBucketSample> samples =
        store_detail::wholeStore(*this).loadTrackThroughputBucketsLocked(track, now);
    // Adding the track text to the scope gives this track its own stored estimate, apart from that
    // of the whole queue. It must be computed before the forecast, which takes it as an input.
    overview.eta = store_detail::wholeStore(*this).refreshStableETALocked(
        std::string(kActiveQueueETAScope) + ":" + trackText, overview.remainingBytes, samples, now);

    if (freeBytes) {
        try {
            const std::optional<DestinationProfile> profile =
                store_detail::wholeStore(*this).loadDestinationProfileLocked(track);
            const std::vector<ProjectCapacityCandidate> candidates =
                store_detail::wholeStore(*this).loadProjectCapacityCandidatesLocked(track, &sumsByJob, &merge->durable);
            const std::optional<DestinationIdentity> identity = profile ? profile->identity : std::nullopt;
            // Without a stored profile the forecast runs with no overhead, no reserve and no
            // volume; a profile lacking an identity still supplies its overhead.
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

std::vector<RealizedThroughput>
QueueCommandStore::loadRecentlyVerified(MediaTrack track, const std::vector<std::int64_t>& windowMinutes) {
    std::vector<RealizedThroughput> results;
    if (windowMinutes.empty()) return results;
    // One result per requested window, in the caller's order and starting at zero. The vectors
    // below use the same index, so a window asked for twice gets two equal results.
    for (const std::int64_t window : windowMinutes) results.push_back(RealizedThroughput{window, 0, 0});
    OperationLock lock(*this);
    // Each window's start as SQLite writes it, all at one 'now'.
    std::vector<std::optional<std::string>> starts;
    {
        // All starts are computed in a single statement because SQLite holds 'now' fixed within
        // one step; separate statements could straddle a second.
        std::string sql = "SELECT ";
        for (std::size_t i = 0; i < windowMinutes.size(); ++i)
            sql += (i == 0 ? "datetime('now',?" : ",datetime('now',?") + std::to_string(i + 1) + ")";
        Statement statement = prepare(sql + ";");
        // The offset is bound as text, so 60 becomes "-60 minutes". Zero and negative windows are
        // raised to one minute, which also keeps a start from lying in the future.
        for (std::size_t i = 0; i < windowMinutes.size(); ++i)
            statement.bindText(static_cast<int>(i + 1),
                               std::to_string(-std::max<std::int64_t>(windowMinutes[i], 1)) + " minutes");
        statement.step();
        for (std::size_t i = 0; i < windowMinutes.size(); ++i) starts.push_back(statement.optionalText(static_cast<int>(i)));
    }
    std::optional<std::string> earliest;
    // Plain string comparison finds the earliest start because datetime() writes year to second
    // with fixed widths. A start that came back NULL is skipped, and if none is left the zeroed
    // results are returned.
    for (const auto& start : starts) {
        if (start && (!earliest || *start < *earliest)) earliest = start;
    }
    if (!earliest) return results;
    // The verified rows of the widest window read once, each with the windows it falls in
    // (compared by SQLite); per window the distinct files and the largest bytes of each.
    std::string sql = "SELECT h.file_id,h.bytes";
    // Parameters 1 and 2 are the track and the earliest start, so window i binds to parameter i+3.
    // Its flag is read from column i+2, as columns count from 0 and the first two hold the file id
    // and bytes. These offsets must change together.
    for (std::size_t i = 0; i < windowMinutes.size(); ++i) sql += ",h.timestamp>=?" + std::to_string(i + 3);
    sql += " FROM job_history h JOIN jobs j ON j.id=h.job_id WHERE h.event='verified' AND j.media_track=?1 "
           "AND h.timestamp>=?2;";
    Statement statement = prepare(sql);
    statement.bindText(1, rawValue(track)).bindText(2, *earliest);
    for (std::size_t i = 0; i < windowMinutes.size(); ++i) statement.bindText(static_cast<int>(i + 3), starts[i]);
    // One map per window, from file id to its largest bytes. Rows without a file id share the
    // single empty key and so count together as one file.
    std::vector<std::unordered_map<std::optional<std::string>, std::optional<std::int64_t>>> largest(windowMinutes.size());
    while (statement.step()) {
        const std::optional<std::string> file = statement.optionalText(0);
        const std::optional<std::int64_t> bytes = statement.optionalInt64(1);
        for (std::size_t i = 0; i < windowMinutes.size(); ++i) {
            if (statement.int64(static_cast<int>(i + 2)) == 0) continue;
            // The lookup creates the entry even when the row has no bytes, so such a file is
            // counted with 0 bytes. Repeated verifications don't add up: rows of 700, 900 and 900
            // for one file give one file with 900 bytes.
            std::optional<std::int64_t>& kept = largest[i][file];
            if (bytes && (!kept || *bytes > *kept)) kept = bytes;
        }
    }
    for (std::size_t i = 0; i < windowMinutes.size(); ++i) {
        results[i].files = static_cast<std::int64_t>(largest[i].size());
        for (const auto& [file, bytes] : largest[i]) results[i].bytes += bytes.value_or(0);
    }
    return results;
}

// ---- Files to look for on a disk and size lookups ------------------------------------------

std::vector<LocalFileCandidate> QueueCommandStore::loadLocalFileCandidates() {
    OperationLock lock(*this);
    // The destination is the snapshot of the most recently updated job that includes the file,
    // else the track's profile path. Since the profile is an inner join, a file whose track has no
    // enabled profile with a path is left out even if a snapshot exists. The column order is a
    // contract with decodeLocalFileCandidateRow.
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
    while (statement.step())
        candidates.push_back(SQLiteStore::decodeLocalFileCandidateRow(statement));
    return candidates;
}

std::optional<std::string> QueueCommandStore::findFileDisplayPathBySize(std::int64_t minimumBytes,
                                                                        std::int64_t maximumBytes) {
    // Finds the smallest included file within the range, both ends inclusive, with ties settled by
    // path so that repeated calls agree. Negative bounds are raised to 0, and a minimum above the
    // maximum matches nothing.
    OperationLock lock(*this);
    Statement statement = prepare(
        "SELECT display_path FROM files WHERE included=1 AND size>=?1 AND size<=?2 "
        "ORDER BY size,display_path LIMIT 1;");
    statement.bindInt(1, std::max<std::int64_t>(minimumBytes, 0)).bindInt(2, std::max<std::int64_t>(maximumBytes, 0));
    if (!statement.step()) return std::nullopt;
    return statement.text(0);
}

std::optional<std::pair<std::string, std::int64_t>>
QueueCommandStore::findTrackFileBySize(MediaTrack track, std::int64_t minimumBytes,
                                       std::int64_t maximumBytes) {
    // Unlike the lookup above, this one ignores the included flag but asks for a non-empty id and
    // revision and a content hash of 64 characters, so rows with incomplete remote details are
    // passed over.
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

std::vector<InventoryRow> QueueCommandStore::loadInventoryRows() {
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
        // The highest id per entity picks its newest summary, so each project appears at most once
        // and no entry in the map is overwritten. Counts missing from the JSON read as 0.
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
        // Testing with count first avoids inserting empty entries for projects without a summary.
        // Those get the defaults, and their zero cloud files decide the status below.
        const Summary summary = summaries.count(row.id) ? summaries[row.id] : Summary{};
        if (summary.sourcesJSON) {
            // With exceptions off, malformed text gives a discarded value that is not an array, so
            // the row just has no labels. Labels are taken all or none: ["a",3] yields none, not
            // "a" alone.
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
        // The order of these tests matters: having no cloud files outranks a mapping status, and a
        // mapping status outranks the local comparison. For 10 cloud files of 500 bytes, no local
        // files means not downloaded, 10 files of 500 bytes need a hash check because equal totals
        // don't prove equal content, and 10 files of 480 bytes are partial.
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
