// The order of each track's queue (automatic, or pinned by the manager), what the capacity
// checks read of a track's jobs, the dedupe of capacity notices, capacity fills, the
// per-track switches, and moving a track's not-started jobs onto another destination.
#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/TransferState.h"
#include "store/JobFileSums.h"
#include "store/ReadStamp.h"
#include "store/SQLiteStore.h"
#include "store/SettingKeys.h"
#include "store/StoreOperationHelpers.h"

namespace vandrel {

namespace {

// Covers each refusal in confirmCapacityFill, including an empty list of candidates.
constexpr std::string_view kCapacityFillRefused = "Capacity fill contains a started or ineligible project.";

// Durable progress of the file f (alias t for its telemetry row): the telemetry's durable
// bytes, else the largest written "queued" chunk, else 0.
#define VANDREL_DURABLE_PROGRESS                                                                   \
    "COALESCE(t.durable_bytes,(SELECT max(c.bytes_written) FROM chunks c WHERE c.file_id=f.id " \
    "AND c.state='queued'),0)"

// Remaining bytes of job j over its joined rows jf, f, t (NULL while no size was taken).
#define VANDREL_REMAINING_BYTES                                                                       \
    "CASE WHEN j.size_snapshot_at IS NULL THEN NULL ELSE COALESCE(sum(CASE WHEN jf.included=1 "        \
    "AND f.verification_state<>'verified' THEN max(0,f.size-" VANDREL_DURABLE_PROGRESS ") ELSE 0 END),0) END"

// Durable bytes of job j: the durable progress of its included files.
#define VANDREL_JOB_DURABLE_BYTES \
    "COALESCE(sum(CASE WHEN jf.included=1 AND f.id IS NOT NULL THEN " VANDREL_DURABLE_PROGRESS " ELSE 0 END),0)"

// Jobs in these states keep their place during automatic numbering, and their highest position is
// the base for it. Automatic and manual ordering share this set, so both start counting after the
// same jobs.
#define VANDREL_ACTIVE_STATES "('downloading','verifying','pause_requested','paused')"
// Jobs in these states are renumbered by renumberQueueAutomatically. The set is wider than the
// movable one: a job in retry_backoff gets a new position but may not be given a new destination.
#define VANDREL_WAITING_STATES                                                                        \
    "('queued','waiting_for_new_disk','insufficient_space','waiting_for_disk','waiting_for_network'," \
    "'retry_backoff','failed_needs_attention')"
// States in which a job may be given another destination. retargetTrackQueueLocked repeats this
// list in C++, so the two have to change together; otherwise a job could be reported as moved
// while the UPDATE in applyJobRetarget passes it over.
#define VANDREL_MOVABLE_STATES "('queued','waiting_for_new_disk','insufficient_space')"

// The unfinished jobs of a track in queue order, with whether a job's excluded files need
// the manager's review: an excluded row whose reason asks for it (the job's few excluded
// rows, through index job_files_pending), or whose file may duplicate one on a disk (the
// jobs of the few files with a duplicate path, read once through the read index
// files_possible_duplicates, not a look-up of each excluded row's file).
constexpr const char* kSelectCapacityJobs =
    "SELECT j.id,p.title,j.queue_position,j.size_snapshot_at IS NOT NULL,j.started_at IS NOT NULL,"
    "EXISTS(SELECT 1 FROM job_files jf WHERE jf.job_id=j.id AND jf.included=0 AND jf.snapshot_reason LIKE '%review%') "
    "OR j.id IN (SELECT jf.job_id FROM files f CROSS JOIN job_files jf ON jf.file_id=f.id AND jf.included=0 "
    "WHERE f.duplicate_of_path IS NOT NULL),"
    "j.destination_volume_uuid_snapshot "
    "FROM jobs j JOIN projects p ON p.id=j.project_id "
    "WHERE j.media_track=?1 AND j.state NOT IN ('verified','skipped_for_now') "
    "ORDER BY j.priority DESC,j.queue_position,j.id;";

// Decides which jobs a capacity fill may put forward. A job whose size was not taken has no
// remaining bytes and is refused, while a known remainder of 0 is accepted.
bool isWaitingCandidate(const ProjectCapacityCandidate& candidate) {
    return !candidate.hasStarted && !candidate.isPartial && !candidate.requiresManualReview &&
           candidate.remainingBytes.has_value();
}

}  // namespace

// ---- Pin -----------------------------------------------------------------------------------

bool QueuePlanningStore::isQueueOrderPinned(MediaTrack track) {
    OperationLock lock(*this);
    return isQueueOrderPinnedLocked(track);
}

bool QueuePlanningStore::isQueueOrderPinnedLocked(MediaTrack track) {
    // A missing setting counts 0 and so means automatic order. The comparison with 1 matches the
    // JSON that setQueueOrderPinnedLocked writes.
    Statement statement = prepare(
        "SELECT count(*) FROM app_settings WHERE key=?1 AND json_extract(value_json,'$.pinned')=1;");
    statement.bindText(1, setting_keys::queueOrderPinned(track));
    return statement.step() && statement.int64(0) > 0;
}

void QueuePlanningStore::setQueueOrderPinned(MediaTrack track, bool pinned) {
    OperationLock lock(*this);
    setQueueOrderPinnedLocked(track, pinned);
}

// Unpinning stores 0 instead of deleting the setting, and it moves no job: the manual positions
// stay until the automatic order is next refreshed.
void QueuePlanningStore::setQueueOrderPinnedLocked(MediaTrack track, bool pinned) {
    store_detail::upsertSetting(connection(), setting_keys::queueOrderPinned(track),
                                pinned ? R"({"pinned":1})" : R"({"pinned":0})");
}

// ---- Order ---------------------------------------------------------------------------------

void QueuePlanningStore::refreshAutomaticQueueOrder(MediaTrack track) {
    OperationLock lock(*this);
    // A pinned track returns before any write, which is what protects the manager's order from
    // automatic refreshes.
    if (isQueueOrderPinnedLocked(track)) return;
    runTransaction([&](Tx& tx) { renumberQueueAutomatically(tx, track); });
}

// Does not look at the pin itself, so a caller that wants a manual order kept has to check first,
// as refreshAutomaticQueueOrder does.
void QueuePlanningStore::renumberQueueAutomatically(Tx& tx, MediaTrack track) {
    requireOwnTransaction(tx);
    // Partly archived projects first, then by date and title; numbered after the track's
    // active jobs. Jobs already in place are not written. The partly archived jobs are read
    // once, from the verified files to their job files (a look per job walked all its files
    // when it had no verified one: seconds at a million files).
    Statement update = prepare(
        "WITH ordered AS MATERIALIZED (SELECT j.id AS id,ROW_NUMBER() OVER (ORDER BY "
        "CASE WHEN j.id IN (SELECT jf.job_id FROM files f CROSS JOIN job_files jf ON jf.file_id=f.id "
        "AND jf.included=1 WHERE f.verification_state='verified') THEN 0 ELSE 1 END,"
        "COALESCE(p.event_date,p.fallback_date,'9999-12-31'),p.title COLLATE NOCASE,j.id) AS n "
        "FROM jobs j JOIN projects p ON p.id=j.project_id "
        "WHERE j.media_track=?1 AND j.state IN " VANDREL_WAITING_STATES "),"
        "base AS MATERIALIZED (SELECT COALESCE(max(queue_position),0) AS b FROM jobs "
        "WHERE media_track=?1 AND state IN " VANDREL_ACTIVE_STATES ") "
        "UPDATE jobs SET queue_position=base.b+ordered.n,updated_at=datetime('now') FROM ordered,base "
        "WHERE jobs.id=ordered.id AND jobs.queue_position IS NOT base.b+ordered.n;");
    update.bindText(1, rawValue(track));
    update.run();
}

// Numbers the listed jobs in the given order, pins the track and records the change. Jobs of the
// track that are not listed keep their old positions, so a caller that wants a complete order has
// to pass all of them.
void QueuePlanningStore::applyManualQueueOrder(Tx& tx, MediaTrack track,
                                               const std::vector<std::string>& jobIDs) {
    requireOwnTransaction(tx);
    std::int64_t start = 0;
    {
        // Read once before the loop, so the positions written below cannot shift the base. With a
        // base of 3, the list A, B gives A position 4 and B position 5.
        Statement base = prepare("SELECT COALESCE(max(queue_position),0) FROM jobs "
                                 "WHERE media_track=?1 AND state IN " VANDREL_ACTIVE_STATES ";");
        base.bindText(1, rawValue(track));
        if (base.step()) start = base.int64(0);
    }
    Statement update =
        prepare("UPDATE jobs SET queue_position=?1,updated_at=datetime('now') WHERE id=?2 AND media_track=?3;");
    for (std::size_t i = 0; i < jobIDs.size(); ++i) {
        // The one prepared statement is used for all ids and has to be reset before it can be
        // bound and run again.
        update.reset();
        // The number comes from the place in the list, not from the rows changed. An id of another
        // track matches nothing but still uses up its number: with base 3 and the list A, X, B,
        // where X is foreign, B gets 6.
        update.bindInt(1, start + static_cast<std::int64_t>(i) + 1).bindText(2, jobIDs[i]).bindText(3, rawValue(track));
        update.run();
    }
    // The pin goes into the same transaction as the positions. Without it the next automatic
    // refresh would overwrite the manual order.
    setQueueOrderPinnedLocked(track, true);
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'manager','queue_order_set_manually','job',?1,"
        "json_object('track',?2,'jobs',?3,'cloudMutation',false));");
    // The entry is filed under the first job of the list, or under an empty id when the list is
    // empty; an empty list still pins the track.
    audit.bindText(1, jobIDs.empty() ? std::string() : jobIDs.front())
        .bindText(2, rawValue(track))
        .bindInt(3, static_cast<std::int64_t>(jobIDs.size()));
    audit.run();
}

// ---- Capacity notices and fills --------------------------------------------------------------

bool QueuePlanningStore::claimCapacityNotification(MediaTrack track, const std::string& eventType,
                                                   const std::optional<std::string>& projectID,
                                                   const std::string& message, double cooldownSeconds,
                                                   SystemTime now) {
    // Notices are deduplicated per track, event and project. A notice without a project uses the
    // word track in its place, as in photo:low_space:track, so it does not hold back notices about
    // single projects.
    const std::string key =
        std::string(rawValue(track)) + ":" + eventType + ":" + (projectID ? *projectID : std::string("track"));
    OperationLock lock(*this);
    {
        Statement last = prepare("SELECT last_sent_at FROM capacity_notifications WHERE dedupe_key=?1;");
        last.bindText(1, key);
        // Only a readable earlier time can refuse the claim. No row, a NULL time or text that does
        // not parse all let the notice through.
        if (last.step()) {
            if (const auto text = last.optionalText(0)) {
                if (const auto sentAt = parseTimestamp(*text)) {
                    const double elapsed = std::chrono::duration<double>(now - *sentAt).count();
                    // With a cooldown of 3600 seconds, a notice sent 1200 seconds ago is refused,
                    // and one sent exactly 3600 seconds ago may go out again. A refused claim does
                    // not touch the stored time, so repeated attempts do not lengthen the wait.
                    if (cooldownSeconds > elapsed) return false;
                }
            }
        }
    }
    // The claim is stored before true is returned, under the same lock as the check, so a second
    // call within the cooldown gets false whether or not the caller managed to send the notice.
    // The time stored is the caller's now, the same value the check used.
    Statement record = prepare(
        "INSERT INTO capacity_notifications(dedupe_key,media_track,event_type,project_id,last_sent_at,details_json) "
        "VALUES(?1,?2,?3,?4,?5,json_object('message',?6,'cloudMutation',false)) "
        "ON CONFLICT(dedupe_key) DO UPDATE SET last_sent_at=excluded.last_sent_at,details_json=excluded.details_json;");
    record.bindText(1, key)
        .bindText(2, rawValue(track))
        .bindText(3, eventType)
        .bindText(4, projectID)
        .bindText(5, formatIso8601(now))
        .bindText(6, message);
    record.run();
    return true;
}

// Puts the chosen waiting jobs, in the order given, ahead of the other waiting jobs and pins the
// result. Eligibility is worked out again from the database here, so a job that started after the
// manager saw the list is refused.
void QueuePlanningStore::confirmCapacityFill(MediaTrack track, const std::vector<std::string>& candidateIDs) {
    OperationLock lock(*this);
    std::vector<ProjectCapacityCandidate> candidates = loadProjectCapacityCandidatesLocked(track);
    std::unordered_set<std::string> waiting;
    for (const auto& candidate : candidates) {
        if (isWaitingCandidate(candidate)) waiting.insert(candidate.id);
    }
    // One id that is not waiting refuses the whole fill, and so does an empty list. The exception
    // is thrown before anything is written.
    const bool acceptable = !candidateIDs.empty() && !waiting.empty() &&
                            std::all_of(candidateIDs.begin(), candidateIDs.end(),
                                        [&](const std::string& id) { return waiting.count(id) > 0; });
    if (!acceptable) throw StoreError::execute(std::string(kCapacityFillRefused));

    // The candidates arrive sorted by priority first, but the new order has to build on queue
    // position alone. The stable sort keeps jobs with equal positions in the order they were read.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return a.queuePosition < b.queuePosition;
    });
    const std::unordered_set<std::string> chosen(candidateIDs.begin(), candidateIDs.end());
    std::vector<std::string> rest;
    for (const auto& candidate : candidates) {
        if (!chosen.count(candidate.id)) rest.push_back(candidate.id);
    }
    // The chosen jobs go in front of the first waiting job that was not chosen. With A started, B,
    // C and D waiting and D, B chosen, the rest is A, C, the insertion point is C, and the order
    // becomes A, D, B, C.
    const auto firstWaiting =
        std::find_if(rest.begin(), rest.end(), [&](const std::string& id) { return waiting.count(id) > 0; });
    // When every waiting job was chosen, the search ends at rest.end(): the whole rest comes first
    // and the chosen jobs last.
    std::vector<std::string> order(rest.begin(), firstWaiting);
    order.insert(order.end(), candidateIDs.begin(), candidateIDs.end());
    order.insert(order.end(), firstWaiting, rest.end());

    // This also pins the track and writes its own audit entry, so a confirmed fill leaves two
    // entries: queue_order_set_manually and then capacity_fill_confirmed.
    runTransaction([&](Tx& tx) { applyManualQueueOrder(tx, track, order); });

    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'manager','capacity_fill_confirmed','queue',?1,"
        "json_object('projectIDs',json(?2),'cloudMutation',false));");
    // The list is passed as JSON text and wrapped in json() so that it is stored as an array and
    // not as a quoted string. The ids under projectIDs are the candidates' ids, which are job ids.
    audit.bindText(1, rawValue(track)).bindText(2, store_detail::jsonIDArray(candidateIDs));
    audit.run();
}

std::optional<JobCapacitySnapshot> QueuePlanningStore::loadJobCapacitySnapshot(const std::string& jobID) {
    OperationLock lock(*this);
    return loadJobCapacitySnapshotLocked(jobID);
}

std::optional<JobCapacitySnapshot> QueuePlanningStore::loadUnstartedJobCapacitySnapshot(const std::string& jobID) {
    OperationLock lock(*this);
    // The sum over the job's files costs a pass over all of them: a started job is told
    // by its row alone.
    Statement started = prepare("SELECT started_at IS NOT NULL FROM jobs WHERE id=?1;");
    started.bindText(1, jobID);
    // An unknown job and a started job both give an empty result, so the caller cannot tell them
    // apart from this call.
    if (!started.step() || started.flag(0)) return std::nullopt;
    return loadJobCapacitySnapshotLocked(jobID);
}

std::optional<JobCapacitySnapshot> QueuePlanningStore::loadJobCapacitySnapshotLocked(const std::string& jobID) {
    // The left joins keep a job that has no project row or no files, so an empty result means that
    // the job itself does not exist.
    Statement statement = prepare(
        "SELECT j.id,p.title,j.media_track," VANDREL_REMAINING_BYTES ",j.temporary_overhead_snapshot,"
        "j.destination_safety_reserve_snapshot,j.size_snapshot_at,j.started_at IS NOT NULL "
        "FROM jobs j LEFT JOIN projects p ON p.id=j.project_id "
        "LEFT JOIN job_files jf ON jf.job_id=j.id LEFT JOIN files f ON f.id=jf.file_id "
        "LEFT JOIN transfer_telemetry t ON t.file_id=f.id "
        "WHERE j.id=?1 GROUP BY j.id;");
    statement.bindText(1, jobID);
    if (!statement.step()) return std::nullopt;
    JobCapacitySnapshot snapshot;
    snapshot.jobID = statement.optionalText(0).value_or(jobID);
    // The job id stands in as the name when the project row or its title is missing.
    snapshot.projectName = statement.optionalText(1).value_or(jobID);
    snapshot.mediaTrack = statement.text(2) == "photo" ? MediaTrack::photo : MediaTrack::video;
    // Empty means that no size was taken, which differs from 0 bytes left. For an included file of
    // 100 bytes with 40 durable and a verified file of 50, the remainder is 60: the verified file
    // adds nothing.
    snapshot.remainingBytes = statement.optionalInt64(3);
    // Overhead and reserve come from the job's own snapshot, so editing the profile later does not
    // change them; applyJobRetarget rewrites them when the job moves.
    snapshot.temporaryOverheadBytes = statement.int64(4);
    snapshot.safetyMarginBytes = statement.int64(5);
    if (const auto text = statement.optionalText(6)) snapshot.sizeSnapshotAt = parseTimestamp(*text);
    snapshot.hasStarted = statement.flag(7);
    return snapshot;
}

std::vector<ProjectCapacityCandidate> QueuePlanningStore::loadProjectCapacityCandidates(MediaTrack track) {
    OperationLock lock(*this);
    return loadProjectCapacityCandidatesLocked(track);
}

// Lists the unfinished jobs of a track with their remaining bytes. A caller that already has the
// sums and durable bytes can pass both to spare the reads; the plain call reads them from the
// database.
std::vector<ProjectCapacityCandidate> QueuePlanningStore::loadProjectCapacityCandidatesLocked(
    MediaTrack track, const std::unordered_map<std::string, store_detail::JobFileSums>* knownSums,
    const std::unordered_map<std::string, store_detail::DurableBytes>* knownDurable) {
    std::vector<ProjectCapacityCandidate> candidates;
    std::vector<std::string> ids;
    // The three vectors grow together, one entry per row, so index i means the same job in each of
    // them. The loop at the end depends on that.
    std::vector<bool> sized;
    {
        Statement statement = prepare(kSelectCapacityJobs);
        statement.bindText(1, rawValue(track));
        while (statement.step()) {
            ProjectCapacityCandidate candidate;
            candidate.id = statement.text(0);
            candidate.title = statement.text(1);
            candidate.mediaTrack = track;
            candidate.queuePosition = statement.int64(2);
            candidate.hasStarted = statement.flag(4);
            candidate.requiresManualReview = statement.flag(5);
            candidate.boundVolumeUUID = statement.optionalText(6);
            ids.push_back(candidate.id);
            sized.push_back(statement.flag(3));
            candidates.push_back(std::move(candidate));
        }
    }
    std::vector<store_detail::JobFileSums> sums;
    std::unordered_map<std::string, store_detail::DurableBytes> readDurable;
    // The passed figures are used only if both maps are given and the sums cover every job found.
    // One missing job causes both figures to be read again, so fresh sums are not mixed with older
    // durable bytes.
    if (knownSums && knownDurable &&
        std::all_of(ids.begin(), ids.end(), [&](const std::string& id) { return knownSums->count(id); })) {
        for (const std::string& id : ids) sums.push_back(knownSums->at(id));
    } else {
        // The result is used by index below, so it has to come back in the order of the ids.
        sums = store_detail::sumJobFiles(connection(), ids);
        readDurable = store_detail::durableBytesByJob(connection());
        // The pointer now leads to the local map, which is declared outside this branch because
        // the loop below still reads through it.
        knownDurable = &readDurable;
    }
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        ProjectCapacityCandidate& candidate = candidates[i];
        const auto found = knownDurable->find(candidate.id);
        // A job without an entry has no durable bytes, so both values start from a default
        // DurableBytes.
        const auto [durableBytes, partialBytes] =
            found == knownDurable->end() ? store_detail::DurableBytes{} : found->second;
        // With 1000 bytes in total, 300 verified and 100 partial, 600 remain. A job without a size
        // snapshot keeps an empty value and therefore fails isWaitingCandidate.
        if (sized[i]) candidate.remainingBytes = sums[i].bytesTotal - sums[i].verifiedBytes - partialBytes;
        // One verified file or one durable byte is enough to make the job partial, and a partial
        // job cannot be chosen for a capacity fill.
        candidate.isPartial = sums[i].verifiedFiles > 0 || durableBytes > 0;
    }
    return candidates;
}

std::optional<MediaTrack> QueuePlanningStore::loadJobMediaTrack(const std::string& jobID) {
    OperationLock lock(*this);
    Statement statement = prepare("SELECT media_track FROM jobs WHERE id=?1;");
    statement.bindText(1, jobID);
    if (!statement.step()) return std::nullopt;
    const auto raw = statement.optionalText(0);
    // An unknown job and a NULL track both come back empty, so no default track is assumed here.
    return raw ? mediaTrackFromRaw(*raw) : std::nullopt;
}

// ---- Track settings --------------------------------------------------------------------------

TrackSettingsSnapshot QueuePlanningStore::loadTrackSettings(MediaTrack track) {
    OperationLock lock(*this);
    return loadTrackSettingsLocked(track);
}

TrackSettingsSnapshot QueuePlanningStore::loadTrackSettingsLocked(MediaTrack track) {
    // A track without a saved row returns the snapshot's default switches instead of an error.
    TrackSettingsSnapshot settings;
    settings.mediaTrack = track;
    Statement statement = prepare(
        "SELECT continuous_enabled,auto_resume_enabled,paused FROM track_settings WHERE media_track=?1 LIMIT 1;");
    statement.bindText(1, rawValue(track));
    if (statement.step()) {
        settings.continuousEnabled = statement.int64(0) != 0;
        settings.autoResumeEnabled = statement.int64(1) != 0;
        settings.paused = statement.int64(2) != 0;
    }
    return settings;
}

void QueuePlanningStore::saveTrackSettings(MediaTrack track, std::optional<bool> continuousEnabled,
                                           std::optional<bool> autoResumeEnabled,
                                           std::optional<bool> paused) {
    OperationLock lock(*this);
    // The current row is read under the same lock as the write, so an argument left out keeps its
    // saved value. On the first save for a track, switches left out are stored with their
    // defaults.
    TrackSettingsSnapshot settings = loadTrackSettingsLocked(track);
    if (continuousEnabled) settings.continuousEnabled = *continuousEnabled;
    if (autoResumeEnabled) settings.autoResumeEnabled = *autoResumeEnabled;
    if (paused) settings.paused = *paused;
    Statement upsert = prepare(
        "INSERT INTO track_settings(media_track,continuous_enabled,auto_resume_enabled,paused,updated_at) "
        "VALUES(?1,?2,?3,?4,datetime('now')) ON CONFLICT(media_track) DO UPDATE SET "
        "continuous_enabled=excluded.continuous_enabled,auto_resume_enabled=excluded.auto_resume_enabled,"
        "paused=excluded.paused,updated_at=excluded.updated_at;");
    upsert.bindText(1, rawValue(track))
        .bindBool(2, settings.continuousEnabled)
        .bindBool(3, settings.autoResumeEnabled)
        .bindBool(4, settings.paused);
    upsert.run();
}

// ---- Jobs by volume and retargeting -------------------------------------------------------------

std::vector<QueueVolumeBinding> QueuePlanningStore::loadTrackJobsByVolume(MediaTrack track) {
    OperationLock lock(*this);
    return loadTrackJobsByVolumeLocked(track);
}

std::vector<QueueVolumeBinding> QueuePlanningStore::loadTrackJobsByVolumeLocked(MediaTrack track) {
    // Taken before anything is read (the figures kept with it are at least as new).
    const std::optional<ReadStamp> stamp = readStampLocked();
    // The movable flag reflects the job's state alone; whether the job has started is worked out
    // separately below. The root may be empty, but the volume is not, since the query filters such
    // rows out.
    struct JobRow {
        std::string id;
        std::string volume;
        std::string root;
        std::optional<std::string> displayName;
        std::optional<std::string> stickerNumber;
        bool movable = false;
        bool waiting = false;
    };
    // A job's volume: its snapshot, else its profile's, else its legacy destination's.
    std::vector<JobRow> jobs;
    {
        // The inner query settles the volume first so that the outer one can filter on it and join
        // the archive volume's name. A job for which no source gives a volume is left out of all
        // counts. Root and volume fall back independently of each other.
        Statement statement = prepare(
            "SELECT x.id,x.volume,x.root,v.display_name,v.sticker_number,x.state IN " VANDREL_MOVABLE_STATES ","
            "x.state='waiting_for_new_disk' FROM ("
            "SELECT j.id AS id,COALESCE(j.destination_volume_uuid_snapshot,dp.volume_uuid,d.volume_uuid) AS volume,"
            "COALESCE(j.destination_root_snapshot,dp.destination_path,d.destination_path,'') AS root,j.state AS state "
            "FROM jobs j LEFT JOIN destination_profiles dp ON dp.id=COALESCE(j.destination_profile_id,j.destination_id) "
            "LEFT JOIN destinations d ON d.id=j.destination_id "
            "WHERE j.media_track=?1 AND j.state NOT IN ('verified','skipped_for_now')) x "
            "LEFT JOIN archive_volumes v ON v.volume_uuid=x.volume "
            "WHERE x.volume IS NOT NULL AND x.volume<>'';");
        statement.bindText(1, rawValue(track));
        while (statement.step()) {
            jobs.push_back(JobRow{statement.text(0), statement.text(1), statement.text(2), statement.optionalText(3),
                                  statement.optionalText(4), statement.int64(5) != 0, statement.int64(6) != 0});
        }
    }
    // A movable job has not started while none of its included files is verified, their
    // durable bytes add up to nothing and none has a queued chunk with bytes written. The
    // verified files come from the snapshots' kept figures; the bytes from the few files
    // with telemetry or a queued chunk.
    std::vector<std::string> movable;
    for (const JobRow& job : jobs) {
        // File sums are needed only for jobs whose state allows a move; a job in another state
        // cannot count as not started anyway.
        if (job.movable) movable.push_back(job.id);
    }
    std::unordered_set<std::string> started;
    if (!movable.empty()) {
        const std::vector<store_detail::JobFileSums> sums =
            store_detail::wholeStore(*this).jobFileSumsLocked(stamp, movable);
        for (std::size_t i = 0; i < movable.size(); ++i) {
            // The sums are matched to the jobs by index, so they have to come back in the order of
            // the movable list.
            if (sums[i].verifiedFiles > 0) started.insert(movable[i]);
        }
        // This is not limited to the track or to movable jobs. Extra ids in the set have no
        // effect, because only the jobs of this track are looked up in it.
        Statement written = prepare(
            "SELECT jf.job_id FROM transfer_telemetry t CROSS JOIN job_files jf ON jf.file_id=t.file_id AND jf.included=1 "
            "WHERE t.durable_bytes<>0 GROUP BY jf.job_id HAVING sum(t.durable_bytes)<>0 "
            "UNION SELECT jf.job_id FROM chunks c CROSS JOIN job_files jf ON jf.file_id=c.file_id AND jf.included=1 "
            "WHERE c.state='queued' AND c.bytes_written>0;");
        while (written.step()) started.insert(written.text(0));
    }

    // Keyed by volume and root together, so two folders on one disk form two groups. The sorted
    // map also supplies the order among groups with equal totals.
    std::map<std::pair<std::string, std::string>, QueueVolumeBinding> groups;
    for (JobRow& job : jobs) {
        QueueVolumeBinding& binding = groups[{job.volume, job.root}];
        // A total of 0 shows that the group was just created by the lookup above, so the first job
        // fills in the shared fields and later jobs only add to the counts.
        if (binding.totalJobs == 0) {
            binding.mediaTrack = track;
            binding.volumeUUID = job.volume;
            binding.rootPath = job.root;
            binding.volumeDisplayName = std::move(job.displayName);
            binding.stickerNumber = std::move(job.stickerNumber);
        }
        ++binding.totalJobs;
        // A queued job with a verified file adds to the total but not here.
        if (job.movable && !started.contains(job.id)) ++binding.notStartedJobs;
        // A job in waiting_for_new_disk is movable too, so it can be counted both as waiting and
        // as not started; the two counts are not meant to add up to the total.
        if (job.waiting) ++binding.waitingJobs;
    }
    std::vector<QueueVolumeBinding> bindings;
    bindings.reserve(groups.size());
    for (auto& [key, binding] : groups) bindings.push_back(std::move(binding));
    // Most jobs first, then by volume and root (the map's order).
    std::stable_sort(bindings.begin(), bindings.end(), [](const QueueVolumeBinding& a, const QueueVolumeBinding& b) {
        return a.totalJobs > b.totalJobs;
    });
    return bindings;
}

// Moves the not-started jobs of a track onto the destination already saved for it and returns how
// many were moved. A track without a configured destination returns 0.
std::int64_t QueuePlanningStore::retargetTrackQueueToProfile(MediaTrack track) {
    OperationLock lock(*this);
    const auto profile = loadDestinationProfileLocked(track);
    if (!profile || !profile->identity) return 0;
    const auto bindings = loadTrackJobsByVolumeLocked(track);
    // Looks for a not-started job on another volume or another root before doing anything. Without
    // this check, a call on a queue already in place would still save the profile and write audit
    // entries.
    const bool anyToMove = std::any_of(bindings.begin(), bindings.end(), [&](const QueueVolumeBinding& binding) {
        return (binding.volumeUUID != profile->identity->volumeUUID ||
                binding.rootPath != profile->identity->destinationPath) &&
               binding.notStartedJobs > 0;
    });
    if (!anyToMove) return 0;
    // The call itself counts as the manager's confirmation. The count covers every movable job,
    // including those already on the destination: with two jobs elsewhere and three in place, none
    // started, it returns 5.
    return static_cast<std::int64_t>(
        retargetTrackQueueLocked(track, *profile, /*managerConfirmed=*/true).affectedJobIDs.size());
}

DestinationRetargetResult QueuePlanningStore::retargetTrackQueue(MediaTrack track,
                                                                 const DestinationProfile& profile,
                                                                 bool managerConfirmed) {
    OperationLock lock(*this);
    return retargetTrackQueueLocked(track, profile, managerConfirmed);
}

DestinationRetargetResult QueuePlanningStore::retargetTrackQueueLocked(MediaTrack track,
                                                                       const DestinationProfile& profile,
                                                                       bool managerConfirmed) {
    // Confirmation, track and identity are all checked before the transaction opens, so a refused
    // call changes nothing.
    if (!managerConfirmed) throw MultiDestinationError::retargetRequiresManagerConfirmation();
    if (profile.mediaTrack != track || !profile.identity) throw MultiDestinationError::destinationNotConfigured(track);

    DestinationRetargetResult result;
    result.mediaTrack = track;
    result.newProfileID = profile.id;
    // The new profile is saved in the same transaction that moves the jobs, so a failure
    // leaves the track's destination and its jobs as they were.
    runTransaction([&](Tx& tx) {
        // Has to be read before the new profile is saved, since the save may overwrite the very
        // row that holds the old destination, which the audit entry and the result report.
        const auto previous = loadDestinationProfileLocked(track);
        std::vector<std::string> movable;
        std::vector<std::string> blocked;
        {
            // Only verified jobs are excluded, so a job in skipped_for_now is read too and ends up
            // in the blocked list.
            Statement jobs = prepare(
                "SELECT j.id,j.state,"
                "sum(CASE WHEN jf.included=1 AND f.verification_state='verified' THEN 1 ELSE 0 END),"
                VANDREL_JOB_DURABLE_BYTES " "
                "FROM jobs j LEFT JOIN job_files jf ON jf.job_id=j.id LEFT JOIN files f ON f.id=jf.file_id "
                "LEFT JOIN transfer_telemetry t ON t.file_id=f.id "
                "WHERE j.media_track=?1 AND j.state<>'verified' GROUP BY j.id ORDER BY j.queue_position,j.id;");
            jobs.bindText(1, rawValue(track));
            while (jobs.step()) {
                // A state that cannot be parsed is treated as failed_needs_attention, so such a
                // job is blocked instead of moved.
                const auto state = transferStateFromRaw(jobs.text(1)).value_or(TransferState::failed_needs_attention);
                const bool movableState = state == TransferState::queued ||
                                          state == TransferState::waiting_for_new_disk ||
                                          state == TransferState::insufficient_space;
                // A job moves only while nothing of it has reached the old destination. One
                // verified file, or a single durable byte of an included file, blocks it, so a
                // project is not split over two disks by this step.
                if (movableState && jobs.int64(2) == 0 && jobs.int64(3) == 0) {
                    movable.push_back(jobs.text(0));
                } else {
                    blocked.push_back(jobs.text(0));
                }
            }
        }
        // The profile goes first because applyJobRetarget copies the bookmark from the saved
        // profile row and points the jobs at the destinations row written by this save.
        saveDestinationProfileLocked(profile);
        // The JSON lists are made here, before the vectors are moved into the result below;
        // afterwards those vectors no longer hold the ids.
        applyJobRetarget(tx, movable, profile, track, previous, store_detail::jsonIDArray(movable), store_detail::jsonIDArray(blocked));
        if (previous) result.oldProfileID = previous->id;
        result.affectedJobIDs = std::move(movable);
        result.blockedJobIDs = std::move(blocked);
    });
    return result;
}

void QueuePlanningStore::applyJobRetarget(Tx& tx, const std::vector<std::string>& movableJobIDs,
                                          const DestinationProfile& profile, MediaTrack track,
                                          const std::optional<DestinationProfile>& previousProfile,
                                          const std::string& movableJobIDsJSON,
                                          const std::string& blockedJobIDsJSON) {
    requireOwnTransaction(tx);
    // Checked here as well because the identity is dereferenced on the next line and this method
    // takes the profile straight from its caller.
    if (!profile.identity) throw MultiDestinationError::destinationNotConfigured(track);
    const DestinationIdentity& identity = *profile.identity;
    // The whole destination snapshot of the job is replaced, so no field still describes the old
    // disk. A job in waiting_for_new_disk or insufficient_space returns to queued with its retry
    // time cleared. The state is tested again in the WHERE clause, so a job in any other state
    // stays untouched even if it is listed.
    Statement move = prepare(
        "UPDATE jobs SET destination_id=?1,destination_profile_id=?1,destination_volume_uuid_snapshot=?2,"
        "destination_mount_snapshot=?3,destination_root_snapshot=?4,destination_filesystem_snapshot=?5,"
        "destination_safety_reserve_snapshot=?6,"
        "destination_security_bookmark_snapshot=(SELECT security_bookmark FROM destination_profiles WHERE id=?1),"
        "temporary_overhead_snapshot=?7,recovery_decision='manager_confirmed_destination_retarget',"
        "state='queued',retry_after=NULL,updated_at=datetime('now') "
        "WHERE id=?8 AND state IN " VANDREL_MOVABLE_STATES ";");
    for (const std::string& jobID : movableJobIDs) {
        move.reset();
        move.bindText(1, profile.id)
            .bindText(2, identity.volumeUUID)
            .bindText(3, identity.expectedMountPoint)
            .bindText(4, identity.destinationPath)
            .bindText(5, identity.filesystem)
            .bindInt(6, identity.safetyReserveBytes)
            .bindInt(7, profile.tempOverheadBytes)
            .bindText(8, jobID);
        move.run();
    }
    // Both stay empty when the track had no destination before, so the audit entry shows a first
    // assignment rather than a move from another disk.
    std::optional<std::string> oldVolume;
    std::optional<std::string> oldRoot;
    if (previousProfile && previousProfile->identity) {
        oldVolume = previousProfile->identity->volumeUUID;
        oldRoot = previousProfile->identity->destinationPath;
    }
    // Written once for the whole retarget, even when no job was movable, and in the same
    // transaction as the moves. The blocked ids are recorded too, which shows later which jobs
    // stayed on their old destination.
    Statement audit = prepare(
        "INSERT INTO audit_log(timestamp,actor,event_type,entity_type,entity_id,details_json) "
        "VALUES(datetime('now'),'manager','destination_retarget_confirmed','destination_profile',?1,"
        "json_object('mediaTrack',?2,'oldVolumeUUID',?3,'newVolumeUUID',?4,'oldRoot',?5,'newRoot',?6,"
        "'affectedJobIDs',json(?7),'blockedJobIDs',json(?8),'cloudMutation',false));");
    audit.bindText(1, profile.id)
        .bindText(2, rawValue(track))
        .bindText(3, oldVolume)
        .bindText(4, identity.volumeUUID)
        .bindText(5, oldRoot)
        .bindText(6, identity.destinationPath)
        .bindText(7, movableJobIDsJSON)
        .bindText(8, blockedJobIDsJSON);
    audit.run();
}

#undef VANDREL_DURABLE_PROGRESS
#undef VANDREL_REMAINING_BYTES
#undef VANDREL_JOB_DURABLE_BYTES
#undef VANDREL_ACTIVE_STATES
#undef VANDREL_WAITING_STATES
#undef VANDREL_MOVABLE_STATES

}  // namespace vandrel
